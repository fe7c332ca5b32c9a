// The main window's content: three panes side by side in fixed order (sidebar, document pane, agent panel).
// The side panes collapse by hiding, so their minimum widths never fight the splitter; the initial collapse
// comes from the stored settings and is applied once, when the panes are made.
#pragma once

#include <QWidget>

class QSplitter;
class QVariantAnimation;

namespace ombrel {

class Preferences;
class WorkspaceManager;

class ParvaneSplitViewController final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSidebarMinimumWidth = 180;
    static constexpr int kSidebarMaximumWidth = 300;
    static constexpr int kDocumentMinimumWidth = 400;
    static constexpr int kAgentMinimumWidth = 320;
    static constexpr int kAgentMaximumWidth = 480;
    static constexpr const char* kAgentPanelCollapsedKey = "ombrel.agentPanel.collapsed";

    // Takes the three panes. The sidebar starts collapsed unless the workspace shows it; the agent panel
    // starts collapsed unless "ombrel.agentPanel.collapsed" is stored as false.
    ParvaneSplitViewController(WorkspaceManager& workspace, Preferences& preferences, QWidget* sidebar,
                               QWidget* documentPane, QWidget* agentPanel, QWidget* parent = nullptr);

    QSplitter* splitter() const { return splitter_; }
    QWidget* sidebar() const { return sidebar_; }
    QWidget* documentPane() const { return documentPane_; }
    QWidget* agentPanel() const { return agentPanel_; }

    bool isSidebarCollapsed() const { return sidebarCollapsed_; }
    bool isAgentPanelCollapsed() const { return agentCollapsed_; }

    // Stores nothing; the caller keeps "sidebarVisible".
    void setSidebarVisible(bool visible, bool animated);
    // Flips the agent panel (animated) and stores the new state under "ombrel.agentPanel.collapsed".
    void toggleAgentPanel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setCollapsed(QWidget* pane, bool& collapsedFlag, bool collapsed, bool animated);
    void animateWidth(QWidget* pane, int from, int to, bool hideAtEnd);
    void applyPaneLimits(QWidget* pane);

    Preferences& preferences_;
    QSplitter* splitter_;
    QWidget* sidebar_;
    QWidget* documentPane_;
    QWidget* agentPanel_;
    bool sidebarCollapsed_ = false;
    bool agentCollapsed_ = false;
    int sidebarWidth_ = 220;
    int agentWidth_ = 360;
    QVariantAnimation* animation_ = nullptr;
};

}  // namespace ombrel
