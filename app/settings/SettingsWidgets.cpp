/*
 * Supplies the building blocks of the settings pages: labels, symbols and accent buttons coloured
 * from the theme, a painted rounded panel and a clickable card. Colours travel as functions rather
 * than values: themed() wraps a theme lookup, and the helpers hand Theme::follow a closure that
 * asks for the colour each time it runs. The panel and the card ask for theirs while painting. The
 * card's height, size hints and drawing all rest on textRect(), so measuring and painting agree on
 * where the text wraps.
 */
#include "app/settings/SettingsWidgets.h"

#include "app/ui/SymbolTable.h"

#include <QPainter>
#include <QPainterPath>

namespace ombrel {
namespace {

constexpr int kSymbolSize = 18;
constexpr int kSymbolBox = 26;
constexpr int kGap = 10;
constexpr int kTitleSize = 13;
constexpr int kSubtitleSize = 11;
constexpr int kLineGap = 2;

}  // namespace

// The lookup happens when the returned function is called, not here, so the result can be stored
// and still give the colour current at that later moment.
ThemedColor themed(Theme::Color name, double alpha) {
    return [name, alpha] { return Theme::withAlpha(Theme::color(name), alpha); };
}

ThemedColor themed(Theme::TextLevel level, std::optional<double> alpha) {
    return [level, alpha] {
        const QColor color = Theme::textLevel(level);
        // Without an alpha the level keeps its own.
        return alpha ? Theme::withAlpha(color, *alpha) : color;
    };
}

QLabel* makeLabel(const QString& text, int pixelSize, Theme::TextLevel level, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // QLabel otherwise guesses the format, and a text that looks like markup, such as "<b>", would
    // be rendered instead of shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::systemFont(pixelSize, weight));
    setLabelColor(label, themed(level));
    return label;
}

void setLabelColor(QLabel* label, const QColor& color) {
    // Starts from the label's own palette so that its other roles survive. Setting a role without
    // naming a group covers the disabled and inactive states too.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

void setLabelColor(QLabel* label, ThemedColor color) {
    // color() yields a QColor, so the inner call picks the overload above and doesn't recurse.
    Theme::follow(label, [label, color = std::move(color)] { setLabelColor(label, color()); });
}

QLabel* makeSymbol(const QString& name, int pixelSize, const QColor& color, int boxWidth, QWidget* parent) {
    // Wraps the fixed colour in a function that returns the same value every time, so both
    // overloads share one implementation.
    return makeSymbol(name, pixelSize, ThemedColor([color] { return color; }), boxWidth, parent);
}

QLabel* makeSymbol(const QString& name, int pixelSize, ThemedColor color, int boxWidth, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("symbol:") + name);
    Theme::follow(label, [label, name, pixelSize, color = std::move(color)] {
        // The colour is baked into the pixmap, so a new colour needs a new pixmap; a palette
        // change alone wouldn't recolour the symbol.
        label->setPixmap(SymbolTable::icon(name, color()).pixmap(QSize(pixelSize, pixelSize), label->devicePixelRatioF()));
    });
    label->setAlignment(Qt::AlignCenter);
    // A fixed box lines up the texts beside symbols of differing widths: a 14-pixel symbol in a
    // box of 18 has 2 pixels on either side. Zero or less leaves the width to the pixmap.
    if (boxWidth > 0) label->setFixedWidth(boxWidth);
    return label;
}

void makeProminent(QAbstractButton* button) {
    Theme::follow(button, [button] {
        const QColor accent = Theme::color(Theme::Color::themeAccent);
        QPalette palette = button->palette();
        palette.setColor(QPalette::Button, accent);
        palette.setColor(QPalette::ButtonText, Qt::white);
        // Must come after the two calls above: those set the role for all groups, Disabled
        // included, and would overwrite these paler colours.
        palette.setColor(QPalette::Disabled, QPalette::Button, Theme::withAlpha(accent, 0.45));
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, Theme::withAlpha(Qt::white, 0.7));
        button->setPalette(palette);
    });
}

RoundedPanel::RoundedPanel(QColor fill, QColor border, int radius, QWidget* parent)
    : RoundedPanel([fill] { return fill; }, [border] { return border; }, radius, parent) {}

// Both functions are called on every paint, so neither may be empty.
RoundedPanel::RoundedPanel(ThemedColor fill, ThemedColor border, int radius, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), border_(std::move(border)), radius_(radius) {}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor border = border_();
    painter.setPen(border.alpha() ? QPen(border, 1) : Qt::NoPen);
    painter.setBrush(fill_());
    // The 1-pixel pen is centred on the outline, so half a pixel of inset keeps it inside the
    // widget and on whole pixels: at width 100 the outline runs from 0.5 to 99.5 and the stroke
    // covers 0 to 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}

OptionCard::OptionCard(const QString& symbol, const QString& title, const QString& subtitle, bool recommended,
                       Look look, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), title_(title), subtitle_(subtitle), recommended_(recommended),
      look_(look) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(title);
    // Painting uses title_; this gives the base class the same text, so text() answers with the
    // title.
    setText(title);
}

// Gives the wrapped box of the title or the subtitle, laid out from the top. With padding 10 and
// width 320 the text starts at 10 + 26 + 10 = 46 and is 264 wide; under a title 17 high the
// subtitle starts at 10 + 17 + 2 = 29. The floor of 40 keeps wrapping workable in a very narrow
// card, and the height of 10000 merely leaves room for any number of lines.
QRect OptionCard::textRect(int width, bool subtitle) const {
    const int left = look_.padding + kSymbolBox + kGap;
    const int textWidth = std::max(40, width - left - look_.padding);
    const QFontMetrics titleMetrics(Theme::systemFont(kTitleSize, QFont::DemiBold));
    const QRect titleBox = titleMetrics.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, title_);
    if (!subtitle) return QRect(left, look_.padding, textWidth, titleBox.height());
    const QFontMetrics subMetrics(Theme::systemFont(kSubtitleSize));
    const QRect subBox = subMetrics.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, subtitle_);
    return QRect(left, look_.padding + titleBox.height() + kLineGap, textWidth, subBox.height());
}

// Draws the accent border that focus also gives, without moving the keyboard focus.
void OptionCard::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    update();
}

void OptionCard::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    emit focused();
}

int OptionCard::heightForWidth(int width) const {
    const QRect sub = textRect(width, true);
    // QRect::bottom() is the last row inside, hence the + 1. With padding 10, a title of 17 and a
    // subtitle of 14, the text ends at 43 and the symbol box at 36, so the height is 43 + 10 = 53.
    return std::max(sub.bottom() + 1, look_.padding + kSymbolBox) + look_.padding;
}

QSize OptionCard::sizeHint() const { return QSize(320, heightForWidth(320)); }
// As narrow as the longest word of its texts allows: the rest wraps, so a narrow sidebar shows the card whole.
QSize OptionCard::minimumSizeHint() const {
    const auto longestWord = [](const QString& text, const QFont& font) {
        const QFontMetrics metrics(font);
        int widest = 0;
        // Splits at spaces only, so a hyphenated word counts as a whole.
        for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) widest = std::max(widest, metrics.horizontalAdvance(word));
        return widest + 1;
    };
    const int text = std::max(longestWord(title_, Theme::systemFont(kTitleSize, QFont::DemiBold)),
                              longestWord(subtitle_, Theme::systemFont(kSubtitleSize)));
    const int width = look_.padding + kSymbolBox + kGap + text + look_.padding;
    // Measured at the current width if that is larger: a wide card isn't held to the height its
    // text would need at the narrowest width.
    return QSize(width, heightForWidth(std::max(width, this->width())));
}

void OptionCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = Theme::color(Theme::Color::themeAccent);
    const QColor primary = Theme::textLevel(Theme::TextLevel::primary);
    QColor fill = recommended_ ? Theme::withAlpha(accent, 0.10) : Theme::withAlpha(primary, look_.fillAlpha);
    // Pressed is tested first, since the pointer is usually over a pressed card as well. A
    // recommended card goes from alpha 0.10 to 0.15 under the pointer and 0.20 when pressed.
    if (isDown()) fill = Theme::withAlpha(fill, std::min(1.0, fill.alphaF() * 2.0));
    else if (underMouse()) fill = Theme::withAlpha(fill, std::min(1.0, fill.alphaF() * 1.5));
    const QColor border = recommended_ ? Theme::withAlpha(accent, 0.45) : Theme::withAlpha(primary, 0.10);
    painter.setPen(QPen(hasFocus() || highlighted_ ? accent : border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    const QColor symbolColor = recommended_ ? accent : Theme::textLevel(Theme::TextLevel::secondary);
    const QRect symbolBox(look_.padding, (height() - kSymbolBox) / 2, kSymbolBox, kSymbolBox);
    SymbolTable::icon(symbol_, symbolColor).paint(&painter, symbolBox.adjusted(4, 4, -4, -4));

    const QRect titleBox = textRect(width(), false);
    const QRect subBox = textRect(width(), true);
    const int contentHeight = subBox.bottom() - titleBox.top() + 1;
    // Centres the text when the card is taller than it needs. With padding 10 and content 33 high,
    // a height of 73 gives (73 - 33) / 2 - 10 = 10. At the height from heightForWidth() with the
    // text taller than the symbol the shift is 0, and it never goes negative, so the title keeps
    // its top padding.
    const int shift = std::max(0, (height() - contentHeight) / 2 - look_.padding);
    painter.setPen(primary);
    painter.setFont(Theme::systemFont(kTitleSize, QFont::DemiBold));
    painter.drawText(titleBox.translated(0, shift), Qt::TextWordWrap, title_);
    painter.setPen(Theme::textLevel(Theme::TextLevel::secondary));
    painter.setFont(Theme::systemFont(kSubtitleSize));
    painter.drawText(subBox.translated(0, shift), Qt::TextWordWrap, subtitle_);
}

}  // namespace ombrel
