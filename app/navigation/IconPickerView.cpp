/*
 * Builds the popup from two grids of painted buttons and keeps it in step with an IconPickerState.
 * The cells hold no choice of their own: at each paint a colour cell asks the state and an icon
 * cell asks the view, which reads the state. A click ends in chooseColor, chooseIcon or resetAll,
 * which write to the state first and run the callbacks afterwards. The state's change signals lead
 * to stateChanged, which shows or hides the reset section, fits the height and repaints. Cells are
 * found again by object name, "color:" or "icon:" plus the value they choose.
 */
#include "app/navigation/IconPickerView.h"

#include "app/ui/SymbolTable.h"
#include "app/ui/Theme.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace ombrel {
namespace {

// The order here is the order in the grid, filled row by row. A symbol is also the key of its
// cell's object name, so each may occur once. The list must contain kDefaultSymbol, or
// highlightedIcon would find nothing to highlight while no icon is stored.
constexpr IconPickerView::IconChoice kIcons[] = {
    {"folder", "Default"},
    {"tray", "Inbox"},
    {"star", "Favorites"},
    {"archivebox", "Archive"},
    {"briefcase", "Work"},
    {"hammer", "Projects"},
    {"pencil.line", "Writing"},
    {"lightbulb", "Ideas"},
    {"magnifyingglass", "Research"},
    {"chevron.left.forwardslash.chevron.right", "Code"},
    {"paintbrush", "Design"},
    {"graduationcap", "Education"},
    {"dollarsign.circle", "Finance"},
    {"airplane", "Travel"},
    {"heart", "Health"},
    {"music.note", "Music"},
    {"photo", "Photos"},
    {"person", "Personal"},
    {"book", "Reading"},
    {"globe", "Web"},
    {"tag", "Tags"},
    {"bookmark", "Bookmarks"},
    {"clock", "Recent"},
    {"bubble.left", "Chat"},
    {"link", "Links"},
};

constexpr int kCheckmarkSize = 8;
constexpr double kNoColorStroke = 1.5;
constexpr double kCellRadius = 5;

QColor secondary() { return Theme::textLevel(Theme::TextLevel::secondary); }

// Turns "blue" into "Blue" for a tooltip; an empty name stays empty, since left and mid then both
// give an empty string.
QString capitalised(const QString& name) { return name.left(1).toUpper() + name.mid(1); }

// Centres the mark in the given circle: in an 18 px swatch the 8 px box runs from 5 to 13 on both
// axes. The colour travels in the painter's pen, because SymbolTable::paint is given none.
void paintCheckmark(QPainter& painter, const QRectF& around, const QColor& color) {
    painter.setPen(color);
    const QRectF box(around.center().x() - kCheckmarkSize / 2.0, around.center().y() - kCheckmarkSize / 2.0,
                     kCheckmarkSize, kCheckmarkSize);
    SymbolTable::paint(painter, box, QStringLiteral("checkmark"));
}

// A button without a bezel: it draws only what its cell shows.
class PlainButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    // The subclasses fix their size, which also sets the minimum size, so the layouts get the real
    // cell size from this hint. Without it a widget that has no layout reports an invalid one.
    QSize sizeHint() const override { return minimumSize(); }
};

// "No color" (no name) or one palette colour: an 18 px circle, checked while it is the state's colour.
class ColorCell final : public PlainButton {
public:
    // The state is held by reference and must stay alive for as long as the cell can paint. An
    // absent name becomes the key "color:none", the same string colorCell builds for its lookup,
    // so no palette colour may be called "none".
    ColorCell(std::optional<QString> name, const IconPickerState& state, QWidget* parent)
        : PlainButton(parent), name_(std::move(name)), state_(state) {
        setObjectName(QStringLiteral("color:") + name_.value_or(QStringLiteral("none")));
        setToolTip(name_ ? capitalised(*name_) : QStringLiteral("No color"));
        setFixedSize(IconPickerView::kSwatchSize, IconPickerView::kSwatchSize);
        setCursor(Qt::PointingHandCursor);
    }
    const std::optional<QString>& name() const { return name_; }
    // Compares two optionals: with no colour stored both are empty and "No color" is the checked
    // cell. A stored name that has no swatch matches no cell.
    bool showsCheckmark() const { return state_.selectedColor() == name_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect());
        if (!name_) {
            painter.setPen(QPen(Theme::withAlpha(secondary(), 0.3), kNoColorStroke));
            painter.setBrush(Qt::NoBrush);
            // A stroke lies half on each side of its path, so the ellipse is drawn in by 0.75 px.
            // Its path then runs from 0.75 to 17.25 and the outer edge just touches 0 and 18
            // instead of being clipped.
            painter.drawEllipse(circle.adjusted(kNoColorStroke / 2, kNoColorStroke / 2, -kNoColorStroke / 2,
                                                -kNoColorStroke / 2));
            if (showsCheckmark()) paintCheckmark(painter, circle, secondary());
            return;
        }
        painter.setPen(Qt::NoPen);
        // A name for which the theme has no tint is filled with the secondary text colour.
        painter.setBrush(Theme::folderTintColor(*name_).value_or(secondary()));
        painter.drawEllipse(circle);
        if (showsCheckmark()) paintCheckmark(painter, circle, Qt::white);
    }

private:
    std::optional<QString> name_;
    const IconPickerState& state_;
};

// One symbol in a 30 px frame, on a faint rounded square while it is the chosen one.
class IconCell final : public PlainButton {
public:
    IconCell(const IconPickerView::IconChoice& choice, const IconPickerView& view, QWidget* parent)
        : PlainButton(parent), symbol_(QString::fromUtf8(choice.symbol)), view_(view) {
        setObjectName(QStringLiteral("icon:") + symbol_);
        setToolTip(QString::fromUtf8(choice.label));
        setFixedSize(IconPickerView::kIconFrame, IconPickerView::kIconFrame);
        setCursor(Qt::PointingHandCursor);
    }
    const QString& symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Asked afresh at each paint. An empty result equals no symbol, so when the stored icon is
        // not on offer no cell gets the background.
        if (view_.highlightedIcon() == symbol_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::withAlpha(Theme::textLevel(Theme::TextLevel::primary), 0.1));
            painter.drawRoundedRect(QRectF(rect()), kCellRadius, kCellRadius);
        }
        painter.setPen(view_.symbolColor());
        // Kept as a double so that the halves below are not truncated. A 14 px symbol in the 30 px
        // frame starts at (30 - 14) / 2 = 8.
        const double size = IconPickerView::kIconSize;
        SymbolTable::paint(painter, QRectF((width() - size) / 2, (height() - size) / 2, size, size), symbol_);
    }

private:
    QString symbol_;
    const IconPickerView& view_;
};

// A text-only button whose text darkens or lightens to the primary colour while it is held down.
// Its size is measured once, in the constructor, so the font has to be set before the metrics are
// read, and a later setText would not resize it.
class TextButton final : public PlainButton {
public:
    TextButton(const QString& text, QWidget* parent) : PlainButton(parent) {
        setText(text);
        setFont(Theme::systemFont(11));
        setCursor(Qt::PointingHandCursor);
        const QFontMetrics metrics(font());
        // Leaves 4 px at the left and right of the text and 2 px above and below it, which also
        // enlarges the area that takes clicks.
        setFixedSize(metrics.horizontalAdvance(text) + 8, metrics.height() + 4);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(isDown() ? Theme::textLevel(Theme::TextLevel::primary) : secondary());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// A 1 px line over the full width of its parent's layout, with no inset.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Theme::textLevel(Theme::TextLevel::quaternary));
    }
};

QLabel* header(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Theme::systemFont(11, QFont::DemiBold));
    // Works on a copy of the label's own palette, so that just the text colour differs from what
    // the label would have used.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondary());
    label->setPalette(palette);
    return label;
}

// Wraps a widget in a row whose margins serve as its padding. The row has no parent until the
// caller passes it to addLayout, which takes it over. With no alignment the widget fills the row;
// with AlignHCenter it keeps its own width in the middle.
QHBoxLayout* padded(QWidget* widget, int left, int top, int right, int bottom, Qt::Alignment alignment = {}) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(left, top, right, bottom);
    row->addWidget(widget, 0, alignment);
    return row;
}

}  // namespace

std::span<const IconPickerView::IconChoice> IconPickerView::iconChoices() { return kIcons; }

// `state` must not be null: it is reparented at once and the cells take references to it. Either
// callback may be empty.
IconPickerView::IconPickerView(IconPickerState* state, Callback onSelectIcon, Callback onSelectColor, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), state_(state), onSelectIcon_(std::move(onSelectIcon)),
      onSelectColor_(std::move(onSelectColor)) {
    setObjectName(QStringLiteral("iconPicker"));
    state_->setParent(this);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The nine swatch columns take 246 px, more than the 236 between the 12 px margins: the row is centred.
    auto* colors = new QWidget(this);
    colors->setObjectName(QStringLiteral("colorGrid"));
    auto* colorGrid = new QGridLayout(colors);
    colorGrid->setContentsMargins(0, 0, 0, 0);
    colorGrid->setHorizontalSpacing(kGridSpacing);
    colorGrid->setVerticalSpacing(kGridSpacing);
    // The leading empty entry makes "No color" column 0; the palette's colours follow in the
    // palette's order.
    std::vector<std::optional<QString>> colorNames{std::nullopt};
    for (const auto& [name, color] : Theme::folderTintPalette()) colorNames.emplace_back(name);
    for (int column = 0; column < int(colorNames.size()); ++column) {
        auto* cell = new ColorCell(colorNames[column], *state_, colors);
        // The name is copied into the lambda, because colorNames is gone once the constructor
        // returns.
        connect(cell, &QAbstractButton::clicked, this, [this, name = colorNames[column]] { chooseColor(name); });
        colorGrid->setColumnMinimumWidth(column, kColorColumnWidth);
        colorGrid->addWidget(cell, 0, column, Qt::AlignCenter);
    }
    // Each column counts with one gap and the surplus last gap is taken off: 9 * (22 + 6) - 6 =
    // 246.
    colors->setFixedSize(int(colorNames.size()) * (kColorColumnWidth + kGridSpacing) - kGridSpacing, kSwatchSize);

    auto* icons = new QWidget(this);
    icons->setObjectName(QStringLiteral("iconGrid"));
    auto* iconGrid = new QGridLayout(icons);
    iconGrid->setContentsMargins(0, 0, 0, 0);
    iconGrid->setHorizontalSpacing(kGridSpacing);
    iconGrid->setVerticalSpacing(kGridSpacing);
    int position = 0;
    for (const IconChoice& choice : kIcons) {
        auto* cell = new IconCell(choice, *this, icons);
        connect(cell, &QAbstractButton::clicked, this, [this, symbol = cell->symbol()] { chooseIcon(symbol); });
        // Row and column come from the running position: number 7, counted from 0, lands in row 1,
        // column 2.
        iconGrid->addWidget(cell, position / kIconColumns, position % kIconColumns, Qt::AlignCenter);
        ++position;
    }
    for (int column = 0; column < kIconColumns; ++column) iconGrid->setColumnMinimumWidth(column, kIconColumnWidth);
    // Division rounded up, so a last row that is only partly filled still counts: 25 icons give 5
    // rows, 26 would give 6.
    const int iconRows = (position + kIconColumns - 1) / kIconColumns;
    // With 25 icons this is 5 * (36 + 6) - 6 = 204 px wide and 5 * (30 + 6) - 6 = 174 px high.
    icons->setFixedSize(kIconColumns * (kIconColumnWidth + kGridSpacing) - kGridSpacing,
                        iconRows * (kIconFrame + kGridSpacing) - kGridSpacing);

    // Divider and button share one widget so that stateChanged can hide them together; a hidden
    // widget takes no room in the layout, and the popup gets shorter.
    resetSection_ = new QWidget(this);
    auto* resetStack = new QVBoxLayout(resetSection_);
    resetStack->setContentsMargins(0, 0, 0, 0);
    resetStack->setSpacing(0);
    resetStack->addWidget(new Divider(resetSection_));
    reset_ = new TextButton(QStringLiteral("Reset All"), resetSection_);
    reset_->setObjectName(QStringLiteral("resetAll"));
    connect(reset_, &QAbstractButton::clicked, this, &IconPickerView::resetAll);
    resetStack->addLayout(padded(reset_, 0, 6, 0, 6, Qt::AlignHCenter));

    stack->addLayout(padded(header(QStringLiteral("Color"), this), 12, 10, 12, 6));
    stack->addLayout(padded(colors, 0, 0, 0, 8, Qt::AlignHCenter));
    stack->addWidget(new Divider(this));
    stack->addLayout(padded(header(QStringLiteral("Icon"), this), 12, 8, 12, 6));
    stack->addLayout(padded(icons, 10, 10, 10, 10, Qt::AlignHCenter));
    stack->addWidget(resetSection_);

    connect(state_, &IconPickerState::selectedIconChanged, this, &IconPickerView::stateChanged);
    connect(state_, &IconPickerState::selectedColorChanged, this, &IconPickerView::stateChanged);
    // The signals tell of later changes only, so the first size and the visibility of the reset
    // section are set here. This has to come last, since it uses resetSection_ and the finished
    // layout.
    stateChanged();
}

// Searches the whole tree below the view, as the cells are children of the grid widgets. Gives
// null for a name without a swatch.
QAbstractButton* IconPickerView::colorCell(const std::optional<QString>& name) const {
    return findChild<QAbstractButton*>(QStringLiteral("color:") + name.value_or(QStringLiteral("none")));
}

QAbstractButton* IconPickerView::iconCell(const QString& symbol) const {
    return findChild<QAbstractButton*>(QStringLiteral("icon:") + symbol);
}

// The outer optional says whether a swatch is checked, the inner one which: "No color" comes back
// as a filled outer optional around an empty inner one. Callers must test the outer one first.
std::optional<std::optional<QString>> IconPickerView::checkedColorCell() const {
    // The cells carry no meta-object of their own: findChildren would hand out every button.
    for (const QAbstractButton* button : findChildren<const QAbstractButton*>()) {
        const auto* cell = dynamic_cast<const ColorCell*>(button);
        if (cell && cell->showsCheckmark()) return cell->name();
    }
    return std::nullopt;
}

// An absent icon counts as kDefaultSymbol, so the folder cell is highlighted until something else
// is chosen.
std::optional<QString> IconPickerView::highlightedIcon() const {
    const QString selected = state_->selectedIcon().value_or(QString::fromLatin1(kDefaultSymbol));
    for (const IconChoice& choice : kIcons) {
        if (selected == QLatin1String(choice.symbol)) return selected;
    }
    return std::nullopt;  // a stored symbol the picker does not offer
}

// All symbols share this colour. It falls back to secondary both when no colour is stored and when
// the stored name has no tint.
QColor IconPickerView::symbolColor() const {
    const std::optional<QString>& color = state_->selectedColor();
    if (color) {
        if (const std::optional<QColor> tint = Theme::folderTintColor(*color)) return *tint;
    }
    return secondary();
}

void IconPickerView::showBeside(const QRect& row) {
    // The size must be settled first: height() is used below to centre the popup on the row, and
    // both dimensions to keep it on the screen.
    adjustSize();
    QPoint at(row.right() + 1, row.center().y() - height() / 2);
    // No screen is found when the row's centre lies on none; the position is then used unclamped.
    if (const QScreen* screen = QGuiApplication::screenAt(row.center())) {
        const QRect room = screen->availableGeometry();
        // QRect::right() is the last pixel inside, hence the + 1: on a screen from 0 to 1439 a 260
        // px popup can start at 1180 at most. The std::max keeps the upper bound from falling
        // below the lower, which std::clamp does not allow; a popup larger than the room starts at
        // its left or top edge.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - width())));
        at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - height())));
    }
    move(at);
    show();
}

// Turns the default symbol into "no icon", so that choosing the folder leaves the same state as
// never having chosen, and "Reset All" does not stay for its sake.
void IconPickerView::chooseIcon(const QString& symbol) {
    const std::optional<QString> value =
        symbol == QLatin1String(kDefaultSymbol) ? std::nullopt : std::optional<QString>(symbol);
    state_->setSelectedIcon(value);
    // Runs after the state is set, so a callback that reads the state sees the new icon. It runs
    // on each click, even when the choice is the one already made.
    if (onSelectIcon_) onSelectIcon_(value);
}

void IconPickerView::chooseColor(const std::optional<QString>& name) {
    state_->setSelectedColor(name);
    if (onSelectColor_) onSelectColor_(name);
}

// Clears both values before either callback runs, so neither sees a half-reset state. Both
// callbacks run, even if only one value had been set.
void IconPickerView::resetAll() {
    state_->setSelectedIcon(std::nullopt);
    state_->setSelectedColor(std::nullopt);
    if (onSelectIcon_) onSelectIcon_(std::nullopt);
    if (onSelectColor_) onSelectColor_(std::nullopt);
}

// The order matters: the section's visibility decides the layout's size hint, and the fixed height
// is taken from that hint once the layout has been activated.
void IconPickerView::stateChanged() {
    resetSection_->setVisible(state_->selectedIcon() || state_->selectedColor());
    layout()->activate();
    setFixedSize(kWidth, layout()->sizeHint().height());
    update();
    for (QWidget* child : findChildren<QAbstractButton*>()) child->update();
}

void IconPickerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::palette(Theme::isDark()).color(QPalette::Window));
    painter.setPen(Theme::textLevel(Theme::TextLevel::tertiary));
    // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so both are
    // cut by one to keep the right and bottom edges inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Each hide ends here, whether the user clicked elsewhere or code called hide(), so closed() tells
// of both.
void IconPickerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit closed();
}

}  // namespace ombrel
