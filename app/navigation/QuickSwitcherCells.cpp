/*
 * Paints the rows of the quick switcher. QuickSwitcherRowDelegate fetches the item behind an
 * index, draws the selection and hands the row to one of two cell painters: items with a line
 * number get two lines with a snippet, the others a single line with name and folder. Text that
 * mixes fonts goes through FormattedLine, which can shorten it without losing its formats; text in
 * one font is elided with plain font metrics. Everything is measured again at each paint.
 */
#include "app/navigation/QuickSwitcherCells.h"

#include "app/navigation/QuickSwitcherPanel.h"
#include "app/platform/CoreConversions.h"
#include "app/ui/SymbolTable.h"
#include "app/ui/Theme.h"
#include "core/match/SnippetCleaner.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>

namespace ombrel {

namespace {

constexpr int kIconLeading = 12;
constexpr int kIconSize = 16;
// Text starts 8 px after the icon: 12 + 16 + 8 = 36 px from the row's left edge, in both kinds of
// row.
constexpr int kTextLeading = kIconLeading + kIconSize + 8;
constexpr int kTrailing = 12;
constexpr int kSnippetCharacters = 120;
const QString kEllipsis = QStringLiteral("\u2026");

// Gives null when the index is invalid or belongs to another kind of model, such as a proxy put in
// between, so callers have to allow for that.
const QuickSwitcherItem* itemOf(const QModelIndex& index) {
    const auto* model = qobject_cast<const QuickSwitcherListModel*>(index.model());
    return model ? model->item(index.row()) : nullptr;
}

QTextCharFormat format(const QFont& font, const QColor& colour) {
    QTextCharFormat f;
    f.setFont(font);
    f.setForeground(colour);
    return f;
}

// One line of formatted text, cut at the tail with an ellipsis when it is wider than `width`; the formats of
// the part kept stay as they were. Drawn with its line box vertically centred on `centreY`, or with its top at
// `top` when one is given.
class FormattedLine {
public:
    FormattedLine(QString text, const QFont& font, QList<QTextLayout::FormatRange> formats)
        : text_(std::move(text)), font_(font), formats_(std::move(formats)) {
        layOut(text_, formats_);
    }

    qreal naturalWidth() const { return layout_->lineAt(0).naturalTextWidth(); }
    qreal height() const { return layout_->lineAt(0).height(); }

    // Does nothing when the text fits. Otherwise it finds the cut in the present layout and then
    // replaces that layout, so `line` must not be used after the final layOut.
    void elide(qreal width) {
        if (naturalWidth() <= width) return;
        const qreal ellipsisWidth = QFontMetricsF(font_).horizontalAdvance(kEllipsis);
        const QTextLine line = layout_->lineAt(0);
        // The room for the ellipsis is taken off first. If not even that fits, the target is 0,
        // the cut falls at the start and the ellipsis alone remains.
        int cut = line.xToCursor(std::max<qreal>(0, width - ellipsisWidth), QTextLine::CursorOnCharacter);
        // xToCursor gives cursor positions, which lie between graphemes; step back while still too wide.
        while (cut > 0 && line.cursorToX(cut) + ellipsisWidth > width) cut = layout_->previousCursorPosition(cut);
        QList<QTextLayout::FormatRange> kept;
        for (const auto& range : formats_) {
            if (range.start >= cut) continue;
            // A range that crosses the cut is shortened: with the cut at 10, one from 6 with
            // length 8 keeps length 4, and one starting at 12 has been skipped.
            kept.append({range.start, std::min(range.length, cut - range.start), range.format});
        }
        // The ellipsis lies behind the kept ranges, so it is drawn in the base font and in the pen
        // the painter has at that moment.
        layOut(text_.left(cut) + kEllipsis, kept);
    }

    void draw(QPainter& painter, qreal left, qreal top) const { layout_->draw(&painter, QPointF(left, top)); }

private:
    // Builds a new layout with exactly one line, on which the lineAt(0) calls rely. Formats and
    // options have to be set before beginLayout to count in the measuring.
    void layOut(const QString& text, const QList<QTextLayout::FormatRange>& formats) {
        layout_ = std::make_unique<QTextLayout>(text, font_);
        layout_->setFormats(formats);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout_->setTextOption(option);
        layout_->beginLayout();
        QTextLine line = layout_->createLine();
        // Far wider than a row, so that the text is laid out whole and naturalTextWidth tells its
        // real width.
        line.setLineWidth(1e6);
        layout_->endLayout();
    }

    QString text_;
    QFont font_;
    QList<QTextLayout::FormatRange> formats_;
    std::unique_ptr<QTextLayout> layout_;
};

// The base format under the whole text. Callers append narrower ranges after it, and where ranges
// overlap the later one wins.
QList<QTextLayout::FormatRange> wholeText(const QString& text, const QTextCharFormat& f) {
    return {{0, int(text.size()), f}};
}

void paintIcon(QPainter& painter, const QRectF& box, const QString& symbol, const QColor& colour) {
    painter.setPen(colour);
    SymbolTable::paint(painter, box, symbol);
}

}  // namespace

// "projects/plans/Thorium.md" gives "projects/plans"; a note at the top level has no slash and
// gives an empty string, for which the cells draw no folder.
QString quickSwitcherFolderPart(const QString& relativePath) {
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    return slash < 0 ? QString() : relativePath.left(slash);
}

// Counts graphemes, not UTF-16 units, so an emoji or an accented letter made of several units
// counts once and is not split at the end.
QString quickSwitcherSnippet(const QuickSwitcherItem& item) {
    const QString cleaned = toQString(match::cleanSnippet(toStdString(item.contextSnippet.value_or(QString()))));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, cleaned);
    for (int i = 0; i < kSnippetCharacters; ++i) {
        // The finder returns -1 when the text ends before 120 graphemes are counted; the text is
        // then used whole.
        if (finder.toNextBoundary() < 0) return cleaned;
    }
    return cleaned.left(finder.position());
}

void QuickSwitcherCellDelegate::paintItem(QPainter& painter, const QRect& rect, const QuickSwitcherItem& item) const {
    // QRect::center gives a whole pixel; the added 0.5 moves to the middle of that pixel before
    // half the icon is taken off.
    const QRectF iconBox(rect.left() + kIconLeading, rect.center().y() + 0.5 - kIconSize / 2.0, kIconSize, kIconSize);
    if (item.isCreateNew) {
        paintIcon(painter, iconBox, QStringLiteral("doc.badge.plus"), Theme::color(Theme::Color::themeAccent));
    } else {
        paintIcon(painter, iconBox, QStringLiteral("doc.text"), Theme::textLevel(Theme::TextLevel::tertiary));
    }

    // The name: its matched characters (graphemes, turned into UTF-16 spans) in bold accent.
    const QFont nameFont = Theme::systemFont(13);
    QList<QTextLayout::FormatRange> formats = wholeText(item.filename, format(nameFont, Theme::textLevel(Theme::TextLevel::primary)));
    const QTextCharFormat matched = format(Theme::systemFont(13, QFont::Bold), Theme::color(Theme::Color::themeAccent));
    for (const editing::TextRange& span : editing::utf16Ranges(toU16View(item.filename), item.matchedRanges)) {
        if (span.length > 0) formats.append({int(span.location), int(span.length), matched});
    }
    FormattedLine name(item.filename, nameFont, formats);
    const qreal left = rect.left() + kTextLeading;
    // QRect::right() is the last pixel inside, hence the + 1: a 400 px row starting at 0 has its
    // text between 36 and 388.
    const qreal right = rect.right() + 1 - kTrailing;
    // The name takes its whole width first; the folder gets what is left.
    name.elide(std::max<qreal>(0, right - left));
    // Measured after eliding. The limit still matters, because a lone ellipsis can be wider than
    // the space there is.
    const qreal nameWidth = std::min(name.naturalWidth(), std::max<qreal>(0, right - left));
    name.draw(painter, left, rect.center().y() + 0.5 - name.height() / 2);

    const QString folder = quickSwitcherFolderPart(item.relativePath);
    const qreal pathLeft = left + nameWidth + 8;
    // Less than 12 px is too little for a folder. In a 400 px row a name 340 px wide ends at 376,
    // the folder would start at 384, and the 4 px left before 388 are not used.
    if (folder.isEmpty() || right - pathLeft < 12) return;
    const QFont pathFont = Theme::systemFont(11);
    const QFontMetricsF metrics(pathFont);
    // Cut in the middle, so that both the top folder and the innermost one stay readable.
    const QString shown = metrics.elidedText(folder, Qt::ElideMiddle, right - pathLeft);
    painter.setFont(pathFont);
    painter.setPen(Theme::textLevel(Theme::TextLevel::tertiary));
    painter.drawText(QRectF(pathLeft, rect.top(), right - pathLeft, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

// Works down from the top of the row instead of centring: the name starts at 8 px and the snippet
// 2 px below the name's line. The row height has to leave room for both.
void QuickSwitcherContentCellDelegate::paintItem(QPainter& painter, const QRect& rect, const QuickSwitcherItem& item) const {
    paintIcon(painter, QRectF(rect.left() + kIconLeading, rect.top() + 12, kIconSize, kIconSize),
              QStringLiteral("text.magnifyingglass"), Theme::textLevel(Theme::TextLevel::tertiary));
    const qreal left = rect.left() + kTextLeading;
    const qreal width = std::max<qreal>(0, rect.right() + 1 - kTrailing - left);

    // The name, then two spaces and the folder in small tertiary text.
    const QFont nameFont = Theme::systemFont(13);
    QString line = item.filename;
    QList<QTextLayout::FormatRange> formats = wholeText(line, format(nameFont, Theme::textLevel(Theme::TextLevel::primary)));
    if (const QString folder = quickSwitcherFolderPart(item.relativePath); !folder.isEmpty()) {
        // Taken before the folder is added, so the small format covers the two spaces as well: for
        // "Plan" in "work" it starts at 4 with length 6. As name and folder form one line, eliding
        // eats into the folder first and reaches the name only after that.
        const int start = int(line.size());
        line += QStringLiteral("  ") + folder;
        formats.append({start, int(line.size()) - start,
                        format(Theme::systemFont(11), Theme::textLevel(Theme::TextLevel::tertiary))});
    }
    FormattedLine name(line, nameFont, formats);
    name.elide(width);
    const qreal nameTop = rect.top() + 8;
    name.draw(painter, left, nameTop);

    const QFont snippetFont = Theme::systemFont(11);
    const QFontMetricsF metrics(snippetFont);
    painter.setFont(snippetFont);
    painter.setPen(Theme::textLevel(Theme::TextLevel::secondary));
    // Placed by the height the name's line really has, so the snippet moves along with the name's
    // font.
    const QRectF snippetBox(left, nameTop + name.height() + 2, width, metrics.height());
    painter.drawText(snippetBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     metrics.elidedText(quickSwitcherSnippet(item), Qt::ElideRight, width));
}

QuickSwitcherRowDelegate::QuickSwitcherRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      nameCell_(new QuickSwitcherCellDelegate(this)),
      contentCell_(new QuickSwitcherContentCellDelegate(this)) {}

// The height comes from the panel and depends on the item; the fixed offsets in the two cells must
// fit into what it returns.
QSize QuickSwitcherRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return {option.rect.width(), QuickSwitcherPanel::rowHeight(itemOf(index))};
}

void QuickSwitcherRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QuickSwitcherItem* item = itemOf(index);
    if (!item) return;
    // The cells set pen and font without putting them back and may return early, so the painter is
    // saved and restored here around the whole row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    // Drawn before the cell, so that the text lies on top of the tint. The inset of 4 px at the
    // sides and 1 px above and below keeps the marks of neighbouring rows apart.
    if (option.state & QStyle::State_Selected) {
        QPainterPath selection;
        selection.addRoundedRect(QRectF(option.rect).adjusted(4, 1, -4, -1), 6, 6);
        painter->fillPath(selection, Theme::withAlpha(Theme::color(Theme::Color::themeAccent), 0.15));
    }
    if (item->lineNumber) contentCell_->paintItem(*painter, option.rect, *item);
    else nameCell_->paintItem(*painter, option.rect, *item);
    painter->restore();
}

}  // namespace ombrel
