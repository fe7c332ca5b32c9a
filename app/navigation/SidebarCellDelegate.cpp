/*
 * Draws the sidebar's rows and answers clicks and tooltips on the small targets inside them.
 * Painting and hit testing call the same rectangle functions, so what is drawn and what reacts
 * stay in step; a layout change belongs in those functions. Whether a header has a button and a
 * note has a dot is asked of the coordinator each time, not stored. Header presses go out through
 * the coordinator's actions, and events not handled here are left to the view or the base class.
 */
#include "app/navigation/SidebarCellDelegate.h"

#include "app/navigation/FileExplorerOutlineCoordinator.h"
#include "app/navigation/FlatSectionOutlineView.h"
#include "app/ui/SymbolTable.h"
#include "app/ui/Theme.h"
#include "core/index/NoteCategory.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QToolTip>

namespace ombrel {

using namespace FileExplorerOutlineView;

namespace {

// Looked up on each call rather than stored, so a paint uses the colours Theme returns at that
// moment.
QColor label() { return Theme::textLevel(Theme::TextLevel::primary); }
QColor secondaryLabel() { return Theme::textLevel(Theme::TextLevel::secondary); }
QColor tertiaryLabel() { return Theme::textLevel(Theme::TextLevel::tertiary); }

struct HeaderButton {
    const char* symbol;
    int size;
    const char* toolTip;
};

// The one place that decides which header has a button, so its rectangle, tooltip and drawing
// agree. The size is the side of the clickable square; the glyph is drawn at kButtonSymbolSize
// whatever this says.
std::optional<HeaderButton> headerButton(const OutlineItem& item, bool showClearRecents) {
    const auto* section = item.as<Section>();
    if (!section) return std::nullopt;
    if (*section == Section::locations) return HeaderButton{"folder.badge.plus", 14, "Add Location (Ctrl+O)"};
    if (*section == Section::recents && showClearRecents) return HeaderButton{"xmark", 10, "Clear Recents"};
    return std::nullopt;
}

// Draws a symbol the table knows, `size` px high, centred in `box`; an unknown name draws nothing.
void paintSymbol(QPainter& painter, const QRectF& box, const QString& name, int size, const QColor& color) {
    if (name.isEmpty() || !SymbolTable::find(name)) return;
    // Computed in fractions because an odd size in an even box has no whole-pixel centre: 13 px in
    // an 18 px box leaves 2.5 px on each side.
    const QRectF glyph(box.center().x() - size / 2.0, box.center().y() - size / 2.0, size, size);
    painter.setPen(color);
    SymbolTable::paint(painter, glyph, name);
}

OutlineItem* itemOf(const QModelIndex& index) { return SidebarOutlineModel::itemAt(index); }

}  // namespace

SidebarCellDelegate::SidebarCellDelegate(Coordinator& coordinator, QObject* parent)
    : QStyledItemDelegate(parent), coordinator_(coordinator) {}

// Only the left edge moves, so buttons and dots keep their distance from the row's right edge at
// any depth. At level 3 a row 200 px wide gives a cell starting at 20 and 180 px wide; levels 0
// and 1 are not indented.
QRect SidebarCellDelegate::cellRect(const OutlineItem& item, const QRect& rowRect) {
    return rowRect.adjusted(kLevelIndent * std::max(item.level() - 1, 0), 0, 0, 0);
}

std::optional<QRect> SidebarCellDelegate::headerButtonRect(const OutlineItem& item, const QRect& rowRect) const {
    const auto button = headerButton(item, coordinator_.showsClearRecentsButton());
    if (!button) return std::nullopt;
    const QRect cell = cellRect(item, rowRect);
    // Uses x plus width because QRect::right() is one pixel less. In a cell at 0, 200 px wide and
    // 24 high, the right edge is 193 and a 14 px button lies at x 179, y 5.
    const int right = cell.x() + cell.width() - 7;
    return QRect(right - button->size, cell.y() + (cell.height() - button->size) / 2, button->size, button->size);
}

std::optional<QRect> SidebarCellDelegate::dotRect(const OutlineItem& item, const QRect& rowRect) const {
    // isNote is tested first because the lookup dereferences the row as a FileNodeRow. A note
    // without a category has no dot, hence no tooltip for one either.
    if (!item.isNote() || !coordinator_.indexReader().category(item.as<FileNodeRow>()->url)) return std::nullopt;
    const QRect cell = cellRect(item, rowRect);
    const int right = cell.x() + cell.width() - 8;
    return QRect(right - kDotSize, cell.y() + (cell.height() - kDotSize) / 2, kDotSize, kDotSize);
}

std::optional<QString> SidebarCellDelegate::toolTipAt(const OutlineItem& item, const QRect& rowRect,
                                                      const QPoint& position) const {
    if (const auto button = headerButtonRect(item, rowRect); button && button->contains(position)) {
        // The second lookup cannot come back empty: headerButtonRect has just returned a rectangle
        // on the same test.
        return QString::fromLatin1(headerButton(item, coordinator_.showsClearRecentsButton())->toolTip);
    }
    // The dot is only 6 px wide, so 3 px are added on each side, giving a 12 px square to hover
    // over.
    if (const auto dot = dotRect(item, rowRect); dot && dot->adjusted(-3, -3, 3, 3).contains(position)) {
        return QString::fromUtf8(displayName(*coordinator_.indexReader().category(item.as<FileNodeRow>()->url)).data());
    }
    return std::nullopt;
}

// The base class's paint is not called, so no selection or hover background is drawn here. An
// index without an item paints nothing. Saving and restoring the painter keeps the fonts, pens and
// opacity set for one row from reaching the next.
void SidebarCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const OutlineItem* item = itemOf(index);
    if (!item) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    if (item->isSection()) {
        paintSection(*painter, *item, option.rect);
    } else {
        paintFile(*painter, *item, option.rect);
    }
    painter->restore();
}

void SidebarCellDelegate::paintSection(QPainter& painter, const OutlineItem& item, const QRect& rowRect) const {
    const QRect cell = cellRect(item, rowRect);
    const QRect text = cell.adjusted(8, 0, -12, 0);
    const QFont font = Theme::systemFont(10, QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(tertiaryLabel());
    const QFontMetrics metrics(font);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(rawValue(*item.as<Section>()), Qt::ElideRight, text.width()));
    if (const auto box = headerButtonRect(item, rowRect)) {
        const auto button = headerButton(item, coordinator_.showsClearRecentsButton());
        // Centred in the same box that editorEvent tests, so the glyph sits in the middle of the
        // area that takes the press.
        paintSymbol(painter, *box, QString::fromLatin1(button->symbol), kButtonSymbolSize, tertiaryLabel());
    }
}

void SidebarCellDelegate::paintFile(QPainter& painter, const OutlineItem& item, const QRect& rowRect) const {
    const QRect cell = cellRect(item, rowRect);
    const QRect icon(cell.x() + 8, cell.y() + (cell.height() - kIconBox) / 2, kIconBox, kIconBox);
    // Only the left edge of this rectangle matters, so its width is 0; the room for text is worked
    // out from textRight. In a cell at 0 and 200 px wide the icon starts at 8, the text at 30, and
    // the text must end by 188.
    const QRect text(icon.x() + icon.width() + 4, cell.y(), 0, cell.height());
    const int textRight = cell.x() + cell.width() - 12;

    QString primary;
    QString extra;  // two spaces and a smaller, paler note after the name
    QFont primaryFont = Theme::systemFont(12);
    QString symbol;
    QColor iconColor = secondaryLabel();
    // Each branch fills in what its kind of row shows, and the drawing below is common to all. A
    // row of a kind not listed here keeps empty strings and so gets neither symbol nor name.
    if (const auto* location = item.as<LocationRow>()) {
        primary = location->url.fileName();
        primaryFont = Theme::systemFont(12, QFont::Medium);
        symbol = coordinator_.folderSymbol(location->url);
        iconColor = coordinator_.folderTint(location->url).value_or(secondaryLabel());
    } else if (const auto* node = item.as<FileNodeRow>()) {
        primary = node->name;
        if (node->isFolder) {
            symbol = coordinator_.folderSymbol(node->url);
            iconColor = coordinator_.folderTint(node->url).value_or(secondaryLabel());
        } else {
            symbol = QStringLiteral("doc.text");
            const auto tint = coordinator_.folderTint(node->url);
            // A note takes its tint at 60 percent, so it looks paler than a folder of the same
            // colour; without a tint it falls back to the tertiary label colour, where folders use
            // the secondary one.
            iconColor = tint ? Theme::withAlpha(*tint, 0.6) : tertiaryLabel();
        }
        // The opacity stays in force for the symbol and the text drawn below, until the dot sets
        // it back to 1.
        if (node->isHidden) painter.setOpacity(0.5);
    } else if (const auto* recent = item.as<RecentFileRow>()) {
        primary = recent->url.fileName();
        const qsizetype slash = recent->url.path().lastIndexOf(u'/');
        // The name of the folder holding the file, to tell apart recent files with equal names:
        // "/a/b/c.md" is cut at the last slash to "/a/b", which gives "b". A file directly under
        // the root has its slash at 0 and uses "/" instead of an empty path.
        extra = FilePath::fromPath(slash > 0 ? recent->url.path().left(slash) : QStringLiteral("/")).fileName();
        symbol = QStringLiteral("doc.text");
        iconColor = tertiaryLabel();
    } else if (const auto* document = item.as<OpenDocumentRow>()) {
        primary = document->displayName;
        symbol = document->fileURL ? QStringLiteral("doc.text.fill") : QStringLiteral("doc.text");
        iconColor = document->fileURL ? tertiaryLabel() : secondaryLabel();
    } else if (const auto* tag = item.as<TagEntryRow>()) {
        primary = tag->tag;
        extra = QString::number(tag->count);
        symbol = QStringLiteral("number");
        iconColor = secondaryLabel();
    }

    paintSymbol(painter, icon, symbol, kRowSymbolSize, iconColor);

    // One line on one baseline, elided at the tail.
    const QFontMetricsF primaryMetrics(primaryFont);
    // Centres the span from ascent to descent. With a height of 24, ascent 11 and descent 3 the
    // baseline is at 16, so the text reaches from 5 to 19 with 5 px free above and below.
    const double baseline = cell.y() + (cell.height() + primaryMetrics.ascent() - primaryMetrics.descent()) / 2.0;
    const double available = textRight - text.x();
    // With deep indentation or a narrow sidebar there may be no room left; the name is then
    // skipped while the symbol is still drawn.
    if (available > 0) {
        const QString shown = primaryMetrics.elidedText(primary, Qt::ElideRight, available);
        painter.setFont(primaryFont);
        painter.setPen(label());
        painter.drawText(QPointF(text.x(), baseline), shown);
        const double used = primaryMetrics.horizontalAdvance(shown);
        // Shown only when the name fits whole, since an elided name has already used up the space.
        if (!extra.isEmpty() && shown == primary) {
            const double spaces = primaryMetrics.horizontalAdvance(QStringLiteral("  "));
            const QFont extraFont = Theme::systemFont(9);
            const QFontMetricsF extraMetrics(extraFont);
            // With 158 px available, a name of 100 and spaces of 6, the extra gets 52 px and is
            // elided to fit.
            const double room = available - used - spaces;
            if (room > 0) {
                painter.setFont(extraFont);
                painter.setPen(tertiaryLabel());
                painter.drawText(QPointF(text.x() + used + spaces, baseline),
                                 extraMetrics.elidedText(extra, Qt::ElideRight, room));
            }
        }
    }

    if (const auto dot = dotRect(item, rowRect)) {
        // Undoes the dimming of a hidden note, so its category colour shows at full strength.
        painter.setOpacity(1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::categoryColor(*coordinator_.indexReader().category(item.as<FileNodeRow>()->url)));
        // Corner radii of half the side turn the square into a circle.
        painter.drawRoundedRect(QRectF(*dot), kDotSize / 2.0, kDotSize / 2.0);
    }
}

// The height does not depend on the row's content, so names are kept to one line when painted.
QSize SidebarCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), FlatSectionOutlineView::kRowHeight);
}

// Returning true marks the event as handled; false leaves it to the view, as for rows that are not
// headers and for clicks beside the button.
bool SidebarCellDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    const OutlineItem* item = itemOf(index);
    if (!item || !item->isSection()) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease) {
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Asked anew for each event. If clearing the recents makes the button go away, the release
    // that follows finds no box and goes to the view.
    const auto box = headerButtonRect(*item, option.rect);
    if (!box || !box->contains(mouse->position().toPoint()) || mouse->button() != Qt::LeftButton) return false;
    // The action runs on the press, and the release over the button is only swallowed. Qt sends
    // the second press of a quick pair as a double click, so that one runs the action as well.
    if (type != QEvent::MouseButtonRelease) {
        if (*item->as<Section>() == Section::locations) {
            coordinator_.actions().addLocationAction();
        } else {
            // Only the locations and recents headers can have a button, so with locations ruled
            // out this is the recents one.
            coordinator_.actions().clearRecentsAction();
        }
    }
    return true;
}

bool SidebarCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    const OutlineItem* item = itemOf(index);
    if (item && event->type() == QEvent::ToolTip) {
        if (const auto tip = toolTipAt(*item, option.rect, event->pos())) {
            // QToolTip treats text that looks like markup as rich text; converting first makes
            // characters such as "<" and "&" show as written.
            QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(*tip), view);
            return true;
        }
    }
    // Reached when neither a button nor a dot lies under the pointer, so other tooltips and help
    // events keep the standard behaviour.
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace ombrel
