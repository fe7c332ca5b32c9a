#include "app/navigation/FlatSectionOutlineView.h"

#include "app/navigation/FileExplorerOutlineCoordinator.h"
#include "app/navigation/SidebarOutlineModel.h"
#include "app/ui/Theme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLineF>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>

namespace ombrel {

using namespace FileExplorerOutlineView;

namespace {

constexpr double kBandRadius = 6;
constexpr int kBandInset = 4;

OutlineItem* itemOf(const QModelIndex& index) { return SidebarOutlineModel::itemAt(index); }

}  // namespace

FlatSectionOutlineView::FlatSectionOutlineView(QWidget* parent) : QTreeView(parent) {
    setObjectName(QStringLiteral("sidebarOutline"));
    setHeaderHidden(true);
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setIndentation(0);
    setRootIsDecorated(false);
    setItemsExpandable(true);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Drags start from our own press handling (folders are not selectable, and Qt drags only selected rows).
    setDragEnabled(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
}

void FlatSectionOutlineView::setColorCoordinator(Coordinator* coordinator) {
    coordinator_ = coordinator;
    viewport()->update();
}

void FlatSectionOutlineView::setContentInsets(const QMargins& insets) {
    insets_ = insets;
    setViewportMargins(insets);
    // The scroll bar runs along the right edge, past the right inset, but starts below the top inset, where the
    // sidebar's own strip lies: an empty widget above it in its column takes that height.
    if (!scrollBarTopGap_) {
        scrollBarTopGap_ = new QWidget(this);
        addScrollBarWidget(scrollBarTopGap_, Qt::AlignTop);
    }
    scrollBarTopGap_->setFixedHeight(insets.top());
}

void FlatSectionOutlineView::updateGeometries() {
    QTreeView::updateGeometries();
    setViewportMargins(insets_);
}

QList<FlatSectionOutlineView::Band> FlatSectionOutlineView::bandRuns(const QList<std::optional<QColor>>& tints) {
    QList<Band> runs;
    std::optional<Band> open;
    for (int row = 0; row < tints.size(); ++row) {
        const std::optional<QColor>& tint = tints[row];
        if (open && tint && open->color == *tint) {
            open->last = row;
            continue;
        }
        if (open) runs << *std::exchange(open, std::nullopt);
        if (tint) open = Band{row, row, *tint};
    }
    if (open) runs << *open;
    return runs;
}

void FlatSectionOutlineView::paintEvent(QPaintEvent* event) {
    if (coordinator_) {
        QList<std::optional<QColor>> tints;
        QList<QRect> rows;
        const int bottom = viewport()->height();
        for (QModelIndex index = indexAt(QPoint(0, 0)); index.isValid(); index = indexBelow(index)) {
            const QRect rect = visualRect(index);
            if (rect.y() >= bottom) break;
            const OutlineItem* item = itemOf(index);
            const std::optional<FilePath> url = item ? item->fileURL() : std::nullopt;
            tints << (url ? coordinator_->folderTint(*url) : std::nullopt);
            rows << rect;
        }
        const QList<Band> bands = bandRuns(tints);
        if (!bands.isEmpty()) {
            QPainter painter(viewport());
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            const double opacity = Theme::isDark() ? 0.06 : 0.04;
            for (const Band& band : bands) {
                const QRect& first = rows[band.first];
                const QRect& last = rows[band.last];
                // From y and height: QRect::bottom() is one pixel short of the row's end.
                const QRectF rect(kBandInset, first.y(), viewport()->width() - 2 * kBandInset,
                                  last.y() + last.height() - first.y() - 1);
                painter.setBrush(Theme::withAlpha(band.color, opacity));
                painter.drawRoundedRect(rect, kBandRadius, kBandRadius);
            }
        }
    }
    QTreeView::paintEvent(event);
}

void FlatSectionOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    const QRect row(0, option.rect.y(), viewport()->width(), option.rect.height());
    const OutlineItem* item = itemOf(index);
    const bool dark = Theme::isDark();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const QRectF selectionRect = QRectF(row).adjusted(4, 1, -4, -1);
    if (selectionModel() && selectionModel()->isSelected(index)) {
        const std::optional<FilePath> url = item ? item->fileURL() : std::nullopt;
        const std::optional<QColor> tint = url && coordinator_ ? coordinator_->folderTint(*url) : std::nullopt;
        const QColor fill = tint ? Theme::withAlpha(*tint, dark ? 0.2 : 0.12)
                                 : Theme::withAlpha(Qt::black, dark ? 0.15 : 0.06);
        painter->setBrush(fill);
        painter->drawRoundedRect(selectionRect, 6, 6);
    }
    if (hasFocus() && index == currentIndex()) {
        // The keyboard's row, selected or not (a folder clicked): the sidebar shows it has the keyboard, and the
        // row its keys and the Menu key act on.
        painter->setPen(Theme::keyboardRowRing());
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(selectionRect, 6, 6);
        painter->setPen(Qt::NoPen);
    }
    if (dropTarget_.isValid() && QModelIndex(dropTarget_) == index) {
        const QColor accent = Theme::color(Theme::Color::themeAccent);
        painter->setBrush(Theme::withAlpha(accent, 0.15));
        painter->setPen(QPen(accent, 1.5));
        painter->drawRoundedRect(selectionRect, 6, 6);
    }
    painter->restore();
    QStyleOptionViewItem cell = option;
    cell.rect = row;
    itemDelegateForIndex(index)->paint(painter, cell, index);
}

// ---- Clicks

bool FlatSectionOutlineView::handleDelegatePress(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return false;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QRect rect = visualRect(index);
    option.rect = QRect(0, rect.y(), viewport()->width(), rect.height());
    return itemDelegateForIndex(index)->editorEvent(event, model(), option, index);
}

void FlatSectionOutlineView::mousePressEvent(QMouseEvent* event) {
    // A right press only asks for the context menu: it neither opens a note nor toggles a folder.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    pressPosition_ = event->position().toPoint();
    pressedIndex_ = indexAt(pressPosition_);
    dragStarted_ = false;
    pressConsumed_ = event->button() == Qt::LeftButton && handleDelegatePress(event);
    if (pressConsumed_) {
        event->accept();
        return;
    }
    // Qt clears the selection on a press on a row that cannot be selected; here such a press only toggles.
    const OutlineItem* item = itemOf(pressedIndex_);
    if (item && !item->isSelectable()) {
        setFocus(Qt::MouseFocusReason);
        // The keyboard goes on from the clicked row (the Menu key opens its menu, an arrow moves on from it); the
        // selection, which stands for the shown note, stays.
        if (event->button() == Qt::LeftButton)
            selectionModel()->setCurrentIndex(pressedIndex_, QItemSelectionModel::NoUpdate);
        event->accept();
        return;
    }
    controlClicking_ = event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ControlModifier);
    QTreeView::mousePressEvent(event);
    controlClicking_ = false;
}

void FlatSectionOutlineView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click: it toggles again on its release, as two clicks would.
    mousePressEvent(event);
}

void FlatSectionOutlineView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        QTreeView::mouseMoveEvent(event);
        return;
    }
    // A held button never drags the selection along; it may start a drag of the pressed row.
    if (!dragStarted_ && !pressConsumed_ && pressedIndex_.isValid() &&
        (event->position().toPoint() - pressPosition_).manhattanLength() >= QApplication::startDragDistance()) {
        dragStarted_ = true;
        startRowDrag(pressedIndex_);
    }
    event->accept();
}

void FlatSectionOutlineView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    if (std::exchange(pressConsumed_, false)) {
        event->accept();
        return;
    }
    QTreeView::mouseReleaseEvent(event);
    const QModelIndex index = pressedIndex_;
    pressedIndex_ = QPersistentModelIndex();
    const OutlineItem* item = itemOf(index);
    if (!item || !item->isExpandable() || dragStarted_) return;
    if (QLineF(event->position(), QPointF(pressPosition_)).length() < kToggleSlop) setExpanded(index, !isExpanded(index));
}

// ---- Keys

void FlatSectionOutlineView::openKeyboardMenu() {
    // Scrolled out of view, the row would have no place to open its menu at: it comes into view first.
    const QModelIndex current = currentIndex();
    if (current.isValid()) scrollTo(current);
    const QRect row = current.isValid() ? visualRect(current) : QRect();
    emit customContextMenuRequested(row.isValid() ? row.center() : QPoint(-1, -1));
}

bool FlatSectionOutlineView::event(QEvent* event) {
    // The Menu key (which the platform turns into a keyboard's context-menu request).
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard &&
        contextMenuPolicy() == Qt::CustomContextMenu) {
        event->accept();
        openKeyboardMenu();
        return true;
    }
    // Tab leaves the sidebar for the document, as the next pane over, rather than for the next widget in the
    // window's focus chain (the Smart Categories panel above the rows, say). Shift+Tab goes back as usual.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            ++keyboardKeeping_;  // the user takes the keyboard on: nothing brings it back
            emit keyboardLeaving();
            return true;
        }
    }
    return QTreeView::event(event);
}

void FlatSectionOutlineView::keyPressEvent(QKeyEvent* event) {
    // Shift+F10 is the desktop's other key for the menu of what has the keyboard.
    if (event->key() == Qt::Key_F10 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier &&
        contextMenuPolicy() == Qt::CustomContextMenu) {
        event->accept();
        openKeyboardMenu();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        ++keyboardKeeping_;
        if (currentIndex().isValid()) emit rowEntered(currentIndex());
        return;
    }
    QTreeView::keyPressEvent(event);
}

void FlatSectionOutlineView::keepKeyboardAcross(const std::function<void()>& open) {
    const bool hadKeyboard = hasFocus();
    open();
    if (!hadKeyboard) return;
    // The document takes the keyboard in a call it queued while it was being shown; this one is queued after it.
    // A question the opening asked (an unsaved note to save first) has been answered by then.
    QMetaObject::invokeMethod(
        this,
        [this, keeping = ++keyboardKeeping_] {
            const bool elsewhere = hasFocus() || !isVisible() || !window()->isActiveWindow() ||
                                   QApplication::activeModalWidget() || QApplication::activePopupWidget();
            if (keeping == keyboardKeeping_ && !elsewhere) setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

// ---- Drag and drop

QMimeData* FlatSectionOutlineView::dragMimeData(const QModelIndex& index) const {
    const OutlineItem* item = itemOf(index);
    if (!item || !item->as<FileNodeRow>() || !model()) return nullptr;
    return model()->mimeData({index});
}

void FlatSectionOutlineView::startRowDrag(const QModelIndex& index) {
    QMimeData* data = dragMimeData(index);
    if (!data) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // Other applications may copy a note, never take it out of its vault; our own drop moves it anyway.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

QStringList FlatSectionOutlineView::draggedPaths(const QMimeData* data) {
    QStringList paths;
    if (!data) return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString local = url.toLocalFile();
        if (!local.isEmpty()) paths << FilePath::fromPath(local).path();
    }
    return paths;
}

QModelIndex FlatSectionOutlineView::dropTargetAt(const QPoint& position, const QMimeData* data) const {
    if (!coordinator_) return {};
    const QModelIndex index = indexAt(position);
    const OutlineItem* item = itemOf(index);
    const std::optional<FilePath> url = item ? item->fileURL() : std::nullopt;
    const std::optional<QString> destination = url ? std::optional<QString>(url->path()) : std::nullopt;
    return DropController::canDrop(DropController::dropTargetKind(item), destination, draggedPaths(data)) ? index
                                                                                                          : QModelIndex();
}

void FlatSectionOutlineView::setDropTarget(const QModelIndex& index) {
    if (QModelIndex(dropTarget_) == index) return;
    dropTarget_ = index;
    viewport()->update();
}

void FlatSectionOutlineView::dragEnterEvent(QDragEnterEvent* event) {
    if (!coordinator_ || draggedPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // Taken as a whole so that moves follow; each position is judged in dragMoveEvent.
    setDropTarget(dropTargetAt(event->position().toPoint(), event->mimeData()));
    event->acceptProposedAction();
}

void FlatSectionOutlineView::dragMoveEvent(QDragMoveEvent* event) {
    const QModelIndex target = dropTargetAt(event->position().toPoint(), event->mimeData());
    setDropTarget(target);
    if (target.isValid()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void FlatSectionOutlineView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropTarget({});
    event->accept();
}

void FlatSectionOutlineView::dropEvent(QDropEvent* event) {
    const QModelIndex target = dropTargetAt(event->position().toPoint(), event->mimeData());
    setDropTarget({});
    if (!target.isValid()) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    int moved = 0;
    coordinator_->drops().acceptDrop(itemOf(target), draggedPaths(event->mimeData()), &moved);
    if (event->source() == this) {
        event->acceptProposedAction();
    } else if (moved > 0) {
        // Never Move: a source told so may delete its original, which after a name clash is the only copy.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    }
}

}  // namespace ombrel
