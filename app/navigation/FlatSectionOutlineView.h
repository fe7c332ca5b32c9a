// The sidebar outline's view: a tree that looks flat. No header, frame or disclosure triangles (a click on a
// header, location or folder opens or closes it), sections and their first rows at one left edge, a soft
// rounded selection, and faint rounded bands of a folder's tint under the rows that belong to it. It starts
// its own drags (a note or folder row, offered to other applications as a copy) and takes drops of files
// onto location and folder rows, which the coordinator's drop controller moves there.
//
// The keyboard the user gives the outline stays here: a row selected with a click or a key opens its note, and
// the next key moves on through the list; letters typed only select the row they begin (a tag row opens its
// list on Return or a click, never on a letter). Return on a row and Tab hand the keyboard on to the document.
// A click on a row that cannot be selected (a header, location or folder) makes it the keyboard's row, ringed
// while the outline has the keyboard; the Menu key and Shift+F10 open the menu of the keyboard's row.
#pragma once

#include "app/navigation/FileExplorerOutlineView.h"

#include <QColor>
#include <QMargins>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QTreeView>

#include <functional>
#include <optional>

class QMimeData;

namespace ombrel {

namespace FileExplorerOutlineView {
class Coordinator;
}

class FlatSectionOutlineView final : public QTreeView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 28;
    static constexpr int kIndentation = 10;
    static constexpr int kToggleSlop = 5;  // a press moved this far or more is a drag, not a click

    explicit FlatSectionOutlineView(QWidget* parent = nullptr);

    // The coordinator the bands and the drops ask; none: no bands, no drops.
    void setColorCoordinator(FileExplorerOutlineView::Coordinator* coordinator);
    FileExplorerOutlineView::Coordinator* colorCoordinator() const { return coordinator_; }

    // Where the rows start inside the outline's frame (the sidebar's strip and panels lie above).
    void setContentInsets(const QMargins& insets);
    QMargins contentInsets() const { return insets_; }

    // A band of equal tints: the first and last row of a run (positions in the list given).
    struct Band {
        int first = 0;
        int last = 0;
        QColor color;
        friend bool operator==(const Band&, const Band&) = default;
    };
    // Runs of equal colour; a row without colour closes the run and belongs to none.
    static QList<Band> bandRuns(const QList<std::optional<QColor>>& tints);

    // What a drag of the row would carry: the file URL of a note or folder row, else nothing.
    QMimeData* dragMimeData(const QModelIndex& index) const;
    // The local files a drag carries, as absolute paths; comment and non-file lines are dropped.
    static QStringList draggedPaths(const QMimeData* data);
    // The row a drop at `position` (viewport coordinates) would land on, when it may land there.
    QModelIndex dropTargetAt(const QPoint& position, const QMimeData* data) const;
    QModelIndex highlightedDropTarget() const { return dropTarget_; }

    // Whether the selection being made comes from a Ctrl+click, the one gesture that opens a note in a new tab:
    // Ctrl held while a key moves the selection (Ctrl+End, Ctrl+Down) is no such request.
    bool isControlClicking() const { return controlClicking_; }
    // Runs `open` (a selected row's document being shown) and, when the outline had the keyboard, keeps it here:
    // the document shown takes the keyboard on its next turn, which only the user's going there should do.
    void keepKeyboardAcross(const std::function<void()>& open);

signals:
    // Return or Enter on the row at `index`.
    void rowEntered(const QModelIndex& index);
    // Tab: the keyboard moves on to the document.
    void keyboardLeaving();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void updateGeometries() override;

private:
    // The Menu key or Shift+F10: the context menu of the current row, brought into view; of no row when there
    // is none.
    void openKeyboardMenu();
    bool handleDelegatePress(QMouseEvent* event);
    void startRowDrag(const QModelIndex& index);
    void setDropTarget(const QModelIndex& index);

    FileExplorerOutlineView::Coordinator* coordinator_ = nullptr;
    QMargins insets_;
    QWidget* scrollBarTopGap_ = nullptr;  // keeps the scroll bar below the top inset
    QPersistentModelIndex pressedIndex_;
    QPoint pressPosition_;
    bool pressConsumed_ = false;
    bool dragStarted_ = false;
    bool controlClicking_ = false;
    quint64 keyboardKeeping_ = 0;  // the latest keeping of the keyboard; one that is not the latest does nothing
    QPersistentModelIndex dropTarget_;
};

}  // namespace ombrel
