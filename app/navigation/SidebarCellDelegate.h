// Paints the sidebar outline's cells: header rows ("SectionCell": the title and the LOCATIONS or RECENTS
// button) and every other row ("FileCell": symbol, name, the smaller grey extra of recent files and tags, and a
// note's category dot). It paints each cell from its row alone and keeps nothing between rows. Presses on a
// header button are taken here, before the view selects or toggles anything.
#pragma once

#include "app/navigation/FileExplorerOutlineView.h"

#include <QStyledItemDelegate>

#include <optional>

namespace ombrel {

namespace FileExplorerOutlineView {
class Coordinator;
}

class SidebarCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kLevelIndent = 10;
    static constexpr int kIconBox = 18;
    static constexpr int kRowSymbolSize = 13;
    static constexpr int kButtonSymbolSize = 11;
    static constexpr int kDotSize = 6;

    explicit SidebarCellDelegate(FileExplorerOutlineView::Coordinator& coordinator, QObject* parent = nullptr);

    // The cell of a row inside its row rectangle: each level below the first moves it 10 px right.
    static QRect cellRect(const FileExplorerOutlineView::OutlineItem& item, const QRect& rowRect);
    // Where the header's button lies, when the header has one now.
    std::optional<QRect> headerButtonRect(const FileExplorerOutlineView::OutlineItem& item, const QRect& rowRect) const;
    // The category dot of a note row, when it has one.
    std::optional<QRect> dotRect(const FileExplorerOutlineView::OutlineItem& item, const QRect& rowRect) const;
    // The tooltip of a header button or a dot under `position`.
    std::optional<QString> toolTipAt(const FileExplorerOutlineView::OutlineItem& item, const QRect& rowRect,
                                     const QPoint& position) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    void paintSection(QPainter& painter, const FileExplorerOutlineView::OutlineItem& item, const QRect& rowRect) const;
    void paintFile(QPainter& painter, const FileExplorerOutlineView::OutlineItem& item, const QRect& rowRect) const;

    FileExplorerOutlineView::Coordinator& coordinator_;
};

}  // namespace ombrel
