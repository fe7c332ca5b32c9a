// The document area's 40-point bottom bar: the Edit/Preview switch of the active document on the left, the
// word and character counts in the middle, and the copy menu, backlinks, outline and find buttons on the
// right. It holds no state: it reads and writes the workspace's view mode, shows the panel states the document
// area hands it, and announces its buttons to the area.
#pragma once

#include "app/workspace/NoteText.h"

#include <QWidget>

#include <optional>

namespace ombrel {

class ParvaneSegmentedControl;
class ParvaneToolbarButton;
class StatusBar;
class WorkspaceManager;

class DocumentToolbar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 40;

    explicit DocumentToolbar(WorkspaceManager& workspace, QWidget* parent = nullptr);

    // Re-reads the view mode; the backlinks and outline buttons show whether their panels are open.
    void refresh(bool backlinksShown, bool outlineShown);
    // See StatusBar::setDocumentText.
    void setDocumentText(const QString& text, const QString& before = QString(),
                         const std::optional<DifferingStretch>& changed = std::nullopt);

    ParvaneSegmentedControl* modeControl() const { return modeControl_; }
    StatusBar* statusLine() const { return statusLine_; }
    ParvaneToolbarButton* copyButton() const { return copy_; }
    ParvaneToolbarButton* backlinksButton() const { return backlinks_; }
    ParvaneToolbarButton* outlineButton() const { return outline_; }
    ParvaneToolbarButton* findButton() const { return find_; }

signals:
    // The copy button was pressed; the copy commands show their menu at this global position.
    void copyMenuRequested(const QPoint& globalPosition);
    void backlinksToggleRequested();
    void outlineToggleRequested();
    void findRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WorkspaceManager& workspace_;
    ParvaneSegmentedControl* modeControl_;
    StatusBar* statusLine_;
    ParvaneToolbarButton* copy_;
    ParvaneToolbarButton* backlinks_;
    ParvaneToolbarButton* outline_;
    ParvaneToolbarButton* find_;
};

}  // namespace ombrel
