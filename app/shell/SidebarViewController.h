// The left pane of the main window: the outline of folders, tags and recent files on the sidebar colour,
// the Smart Categories panel above it, a 52-point strip under the title area that rows scroll beneath, and
// the welcome screen while there is nothing at all (no folder, no recent file, no document). The outline is
// refreshed and the welcome screen decided every 0.25 s; the outline's top inset follows the categories
// panel's height every 0.5 s.
#pragma once

#include "app/settings/SettingsServices.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>

namespace ombrel {

class FlatSectionOutlineView;
class SmartCategoriesPanel;
class SmartCategoriesViewModel;
class SidebarCellDelegate;
namespace FileExplorerOutlineView {
class Coordinator;
}
class AppBus;
class WorkspaceManager;

// Paints the sidebar colour of the current appearance.
class ParvaneSidebarBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit ParvaneSidebarBackgroundView(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

class SidebarViewController final : public ParvaneSidebarBackgroundView {
    Q_OBJECT
public:
    static constexpr int kTopStripHeight = 52;
    static constexpr int kSideInset = 6;
    static constexpr int kRefreshIntervalMs = 250;
    static constexpr int kInsetIntervalMs = 500;
    static constexpr double kInsetTolerance = 0.5;

    // A tag picked in the outline is announced on `bus`.
    SidebarViewController(WorkspaceManager& workspace, AppBus& bus, QWidget* parent = nullptr);
    // `welcome` serves the welcome screen's cards (its folder panels, its workspace).
    SidebarViewController(WorkspaceManager& workspace, AppBus& bus, SettingsServices welcome, QWidget* parent = nullptr);

    // Opens a note picked in the categories panel. The row names its vault, since file ids are numbered per
    // vault; a note no open index holds is silently not opened.
    void openCategoryFile(const QString& vaultRoot, std::int64_t fileId);
    void updateVisibility();
    // No folder, no recent file and no open document: the welcome screen takes the sidebar's place.
    static bool showsWelcome(const WorkspaceManager& workspace);

    FlatSectionOutlineView* outline() const { return outline_; }
    FileExplorerOutlineView::Coordinator* coordinator() const { return coordinator_; }
    QWidget* categoriesHost() const { return categoriesHost_; }
    SmartCategoriesPanel* categoriesPanel() const { return categoriesPanel_; }
    SmartCategoriesViewModel* categoriesModel() const { return categoriesModel_; }
    QWidget* topStrip() const { return topStrip_; }
    QWidget* welcomeHost() const { return welcomeHost_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupOutline();
    void setupCategoriesPanel();
    void setupEmptyState(SettingsServices welcome);
    void trackCategoriesHeight();
    void layoutLayers();

    WorkspaceManager& workspace_;
    AppBus& bus_;
    FileExplorerOutlineView::Coordinator* coordinator_ = nullptr;
    FlatSectionOutlineView* outline_ = nullptr;
    QWidget* topStrip_ = nullptr;
    QWidget* categoriesHost_ = nullptr;
    SmartCategoriesViewModel* categoriesModel_ = nullptr;
    SmartCategoriesPanel* categoriesPanel_ = nullptr;
    QWidget* welcomeHost_ = nullptr;
    QTimer updateTimer_;
    QTimer insetTimer_;
};

}  // namespace ombrel
