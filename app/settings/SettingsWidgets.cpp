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

QLabel* makeLabel(const QString& text, int pixelSize, Theme::TextLevel level, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::systemFont(pixelSize, weight));
    setLabelColor(label, Theme::textLevel(level));
    return label;
}

void setLabelColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

QLabel* makeSymbol(const QString& name, int pixelSize, const QColor& color, int boxWidth, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("symbol:") + name);
    const qreal ratio = label->devicePixelRatioF();
    QPixmap pixmap = SymbolTable::icon(name, color).pixmap(QSize(pixelSize, pixelSize), ratio);
    label->setPixmap(pixmap);
    label->setAlignment(Qt::AlignCenter);
    if (boxWidth > 0) label->setFixedWidth(boxWidth);
    return label;
}

void makeProminent(QAbstractButton* button) {
    const QColor accent = Theme::color(Theme::Color::themeAccent);
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, accent);
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::Button, Theme::withAlpha(accent, 0.45));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, Theme::withAlpha(Qt::white, 0.7));
    button->setPalette(palette);
}

RoundedPanel::RoundedPanel(QColor fill, QColor border, int radius, QWidget* parent)
    : QWidget(parent), fill_(fill), border_(border), radius_(radius) {}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(border_.alpha() ? QPen(border_, 1) : Qt::NoPen);
    painter.setBrush(fill_);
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
    setText(title);
}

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

int OptionCard::heightForWidth(int width) const {
    const QRect sub = textRect(width, true);
    return std::max(sub.bottom() + 1, look_.padding + kSymbolBox) + look_.padding;
}

QSize OptionCard::sizeHint() const { return QSize(320, heightForWidth(320)); }
QSize OptionCard::minimumSizeHint() const { return QSize(160, heightForWidth(width() > 0 ? width() : 320)); }

void OptionCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = Theme::color(Theme::Color::themeAccent);
    const QColor primary = Theme::textLevel(Theme::TextLevel::primary);
    QColor fill = recommended_ ? Theme::withAlpha(accent, 0.10) : Theme::withAlpha(primary, look_.fillAlpha);
    if (isDown()) fill = Theme::withAlpha(fill, std::min(1.0, fill.alphaF() * 2.0));
    else if (underMouse()) fill = Theme::withAlpha(fill, std::min(1.0, fill.alphaF() * 1.5));
    const QColor border = recommended_ ? Theme::withAlpha(accent, 0.45) : Theme::withAlpha(primary, 0.10);
    painter.setPen(QPen(hasFocus() ? accent : border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    const QColor symbolColor = recommended_ ? accent : Theme::textLevel(Theme::TextLevel::secondary);
    const QRect symbolBox(look_.padding, (height() - kSymbolBox) / 2, kSymbolBox, kSymbolBox);
    SymbolTable::icon(symbol_, symbolColor).paint(&painter, symbolBox.adjusted(4, 4, -4, -4));

    const QRect titleBox = textRect(width(), false);
    const QRect subBox = textRect(width(), true);
    const int contentHeight = subBox.bottom() - titleBox.top() + 1;
    const int shift = std::max(0, (height() - contentHeight) / 2 - look_.padding);
    painter.setPen(primary);
    painter.setFont(Theme::systemFont(kTitleSize, QFont::DemiBold));
    painter.drawText(titleBox.translated(0, shift), Qt::TextWordWrap, title_);
    painter.setPen(Theme::textLevel(Theme::TextLevel::secondary));
    painter.setFont(Theme::systemFont(kSubtitleSize));
    painter.drawText(subBox.translated(0, shift), Qt::TextWordWrap, subtitle_);
}

}  // namespace ombrel
