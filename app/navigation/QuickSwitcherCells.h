// The quick switcher's rows: the name cell (a note found by name, a recent file, a tag's note or the create
// row, with the matched characters in bold accent and the folder after the name) and the content cell (a note
// found by its text: name and folder over the cleaned match line). The row delegate picks one per row and draws
// the selection under it.
#pragma once

#include "app/navigation/QuickSwitcherItem.h"

#include <QStyledItemDelegate>

namespace ombrel {

// The folder part of a relative path: everything before its last "/"-separated component.
QString quickSwitcherFolderPart(const QString& relativePath);
// A content row's match line as shown: cleaned of Markdown and cut to its first 120 characters.
QString quickSwitcherSnippet(const QuickSwitcherItem& item);

class QuickSwitcherCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paintItem(QPainter& painter, const QRect& rect, const QuickSwitcherItem& item) const;
};

class QuickSwitcherContentCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paintItem(QPainter& painter, const QRect& rect, const QuickSwitcherItem& item) const;
};

class QuickSwitcherRowDelegate final : public QStyledItemDelegate {
public:
    explicit QuickSwitcherRowDelegate(QObject* parent = nullptr);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QuickSwitcherCellDelegate* nameCell_;
    QuickSwitcherContentCellDelegate* contentCell_;
};

}  // namespace ombrel
