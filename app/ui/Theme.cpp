/*
 * Supplies colours, fonts and line metrics, and switches the whole application between its two
 * appearances. One process-wide flag decides which value a colour read gets unless the caller
 * passes the appearance itself. applyAppearance() sets that flag first, then updates style and
 * palettes, runs the callbacks registered through follow(), and finally schedules repaints, so
 * callbacks and painting both see the new state. The editor's font and line metrics start from the
 * same stored size and pass through the same rounding, which keeps them in step.
 */
#include "app/ui/Theme.h"

#include "app/platform/Preferences.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <utility>

namespace ombrel {
namespace {

// What a widget runs again after each change of appearance (Theme::follow); it goes with the widget.
class AppearanceFollower final : public QObject {
public:
    // The widget is the parent, so QObject ownership deletes the follower with it, and the
    // callback may capture that widget. Being a direct child is also how applyAppearance() finds
    // it.
    AppearanceFollower(QWidget* widget, std::function<void()> apply) : QObject(widget), apply_(std::move(apply)) {}
    void apply() const { apply_(); }

private:
    std::function<void()> apply_;
};

struct Rgba {
    double r, g, b, a;
    QColor color() const { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }
};

struct NamedColor {
    const char* name;
    Rgba light;
    Rgba dark;
};

// entry() indexes this by enumerator, so the rows must stand in the order of Theme::Color; the
// strings are not checked against it. With too few rows the rest would be zero-filled, with a null
// name and a fully transparent colour, and the compiler would not object.
constexpr std::array<NamedColor, Theme::kColorCount> kColors{{
    {"themeBackground", {1, 1, 1, 1}, {0.196, 0.196, 0.21, 1}},
    {"themeText", {0.133, 0.133, 0.133, 1}, {0.878, 0.878, 0.878, 1}},
    {"themeSyntax", {0.6, 0.6, 0.6, 1}, {0.45, 0.45, 0.45, 1}},
    {"themeHeading", {0.1, 0.1, 0.1, 1}, {0.95, 0.95, 0.95, 1}},
    {"themeBold", {0.15, 0.15, 0.15, 1}, {0.9, 0.9, 0.9, 1}},
    {"themeItalic", {0.25, 0.25, 0.25, 1}, {0.8, 0.8, 0.8, 1}},
    {"themeCode", {0.75, 0.2, 0.2, 1}, {0.9, 0.45, 0.45, 1}},
    {"themeLink", {0.2, 0.4, 0.7, 1}, {0.4, 0.6, 0.9, 1}},
    {"themeMath", {0.5, 0.25, 0.7, 1}, {0.7, 0.5, 0.9, 1}},
    {"themeBlockquote", {0.4, 0.4, 0.4, 1}, {0.6, 0.6, 0.6, 1}},
    {"themeFrontmatter", {0.35, 0.35, 0.5, 1}, {0.55, 0.55, 0.65, 1}},
    {"themeHighlight", {0.6, 0.5, 0, 1}, {0.9, 0.8, 0.3, 1}},
    {"themeHighlightBg", {1, 0.9, 0, 0.25}, {0.9, 0.8, 0.3, 0.15}},
    {"themeFootnote", {0.3, 0.4, 0.7, 1}, {0.6, 0.7, 0.9, 1}},
    {"themeWikiLink", {0.2, 0.55, 0.35, 1}, {0.35, 0.75, 0.5, 1}},
    {"themeTag", {0.25, 0.45, 0.7, 1}, {0.55, 0.7, 0.85, 1}},
    {"themeHTMLTag", {0.55, 0.55, 0.55, 1}, {0.5, 0.5, 0.5, 1}},
    {"themeFindHighlight", {1, 0.9, 0, 0.4}, {0.6, 0.5, 0, 0.3}},
    {"themeFindCurrentHighlight", {1, 0.7, 0, 0.6}, {0.8, 0.6, 0, 0.5}},
    {"themeAccent", {0.122, 0.396, 0.357, 1}, {0.18, 0.659, 0.565, 1}},
    {"themeSidebar", {0.945, 0.945, 0.95, 1}, {0.157, 0.157, 0.169, 1}},
    {"themeOutlinePanel", {0.98, 0.98, 0.98, 1}, {0.157, 0.157, 0.169, 1}},
}};

// Atomic, so a read from another thread is no data race. Several reads in a row may still straddle
// a switch; the overloads taking `dark` hold one appearance for a whole group of colours.
std::atomic<bool> darkAppearance{false};

const NamedColor& entry(Theme::Color name) { return kColors.at(static_cast<size_t>(name)); }

// Rounded up to whole pixels: with an ascent of 14.6, a descent of 3.9 and no leading, the sum of
// 18.5 becomes 19.
double naturalLineHeight(double size) {
    const QFontMetricsF metrics(Theme::editorFont(size));
    return std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
}

}  // namespace

bool Theme::isDark() { return darkAppearance.load(); }
void Theme::setDark(bool dark) { darkAppearance.store(dark); }

QColor Theme::color(Color name) { return color(name, isDark()); }
QColor Theme::color(Color name, bool dark) { return (dark ? entry(name).dark : entry(name).light).color(); }
QColor Theme::withAlpha(QColor color, double alpha) {
    // Replaces the opacity and does not multiply it, so a colour that is translucent in the table
    // loses its own value.
    color.setAlphaF(float(alpha));
    return color;
}

// The colour is resolved at the moment of the call, so a pen that is kept does not follow a later
// switch.
QPen Theme::keyboardRowRing() { return QPen(withAlpha(color(Color::themeAccent), 0.6), 1.5); }

QColor Theme::textLevel(TextLevel level) { return textLevel(level, isDark()); }
QColor Theme::textLevel(TextLevel level, bool dark) {
    // In the order of TextLevel: tertiary has index 2 and so gets 0.30.
    static constexpr double kOpacity[] = {1.0, 0.55, 0.30, 0.10};
    return withAlpha(color(Color::themeText, dark), kOpacity[static_cast<int>(level)]);
}

QColor Theme::categoryColor(NoteCategory category) { return categoryColor(category, isDark()); }
QColor Theme::categoryColor(NoteCategory category, bool dark) {
    struct Pair {
        QColor light;
        QColor dark;
    };
    static const Pair kColors[] = {
        {QColor(255, 204, 0), QColor(255, 214, 10)},    // idea: yellow
        {QColor(0, 122, 255), QColor(10, 132, 255)},    // project: blue
        {QColor(175, 82, 222), QColor(191, 90, 242)},   // journal: purple
        {QColor(52, 199, 89), QColor(48, 209, 88)},     // research: green
        {QColor(48, 176, 199), QColor(64, 200, 224)},   // reference: teal
        {QColor(255, 149, 0), QColor(255, 159, 10)},    // todo: orange
        {QColor(142, 142, 147), QColor(152, 152, 157)}, // archive: grey
    };
    // This category has no row in the table above and must return before the lookup. Every other
    // category's number is used directly as an index, so a new one needs a row at the matching
    // position.
    if (category == NoteCategory::other) return textLevel(TextLevel::tertiary, dark);
    const Pair& pair = kColors[static_cast<int>(category)];
    return dark ? pair.dark : pair.light;
}

QString Theme::colorName(Color name) { return QString::fromLatin1(entry(name).name); }

const QList<QPair<QString, QColor>>& Theme::folderTintPalette() {
    static const QList<QPair<QString, QColor>> palette{
        {"red", Rgba{0.9, 0.3, 0.28, 1}.color()},     {"orange", Rgba{0.92, 0.55, 0.22, 1}.color()},
        {"yellow", Rgba{0.88, 0.75, 0.2, 1}.color()}, {"green", Rgba{0.35, 0.75, 0.4, 1}.color()},
        {"teal", Rgba{0.25, 0.7, 0.7, 1}.color()},    {"blue", Rgba{0.3, 0.55, 0.9, 1}.color()},
        {"purple", Rgba{0.6, 0.4, 0.85, 1}.color()},  {"pink", Rgba{0.85, 0.4, 0.6, 1}.color()},
    };
    return palette;
}

std::optional<QColor> Theme::folderTintColor(const QString& name) {
    for (const auto& [tintName, tint] : folderTintPalette()) {
        if (tintName == name) return tint;
    }
    return std::nullopt;
}

// Starts from a copy of the application's font, so family and other attributes carry over. Unlike
// monospacedFont(), it does not clamp the size: `pixelSize` must be above zero.
QFont Theme::systemFont(int pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Measures the font instead of trusting its fixed-pitch flag. Each sample character, narrow or
// wide, may differ from "m" by at most one percent: for an "m" 10 pixels wide, 10.1 passes and
// 10.2 fails. A font that gives "m" no width is rejected.
bool Theme::isMonospaced(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(QLatin1Char('m'));
    if (width <= 0) return false;
    for (const QChar c : QStringLiteral("iIlWw0. _"))
        if (std::abs(metrics.horizontalAdvance(c) - width) > width / 100) return false;
    return true;
}

namespace {

struct FontChoice {
    QString family;
    QFont::StyleHint hint;
};

FontChoice pickMonospaced() {
    const QFont desktop = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const auto sized = [](const QString& family, QFont::StyleHint hint) {
        QFont font(family);
        font.setStyleHint(hint);
        font.setPixelSize(16);
        return font;
    };
    // Tests a font rebuilt from family and hint, not `desktop` itself, because those two values
    // are all that monospacedFont() later has to build from.
    if (Theme::isMonospaced(sized(desktop.family(), desktop.styleHint()))) return {desktop.family(), desktop.styleHint()};
    // Families fontconfig marks fixed-pitch first, then any other; either must draw Latin text monospaced.
    QStringList marked, others;
    for (const QString& family : QFontDatabase::families(QFontDatabase::Latin)) {
        if (QFontDatabase::isPrivateFamily(family)) continue;
        (QFontDatabase::isFixedPitch(family) ? marked : others) << family;
    }
    for (const QStringList* list : {&marked, &others}) {
        for (const QString& family : *list) {
            const QFont candidate = sized(family, QFont::Monospace);
            // Asking for a family can yield a substitute, whose widths would then be measured
            // under the wrong name. Comparing the resolved family first rules that out.
            if (QFontInfo(candidate).family() == family && Theme::isMonospaced(candidate))
                return {family, QFont::Monospace};
        }
    }
    return {desktop.family(), desktop.styleHint()};  // no monospaced family installed at all
}

}  // namespace

QFont Theme::monospacedFont(int pixelSize, QFont::Weight weight) {
    // Chosen once: the search reads every installed family, and the fonts do not change under a running app.
    static const FontChoice choice = pickMonospaced();
    // The search behind `choice` reads the font database, so the first call has to come after the
    // application object exists.
    QFont font(choice.family);
    font.setStyleHint(choice.hint);
    font.setPixelSize(std::max(1, pixelSize));
    font.setWeight(weight);
    return font;
}

// Rounds to whole pixels, halves upward for positive sizes: 14.5 gives 15.
QFont Theme::editorFont(double size) { return monospacedFont(int(std::lround(size))); }

QFont Theme::editorFont(const Preferences& preferences, QFont::Weight weight, bool italic, double sizeStep) {
    // The step is added before rounding, so 14.3 with a step of 0.3 becomes 15, where rounding
    // 14.3 alone would give 14.
    QFont font = editorFont(editorFontSize(preferences) + sizeStep);
    font.setWeight(weight);
    font.setItalic(italic);
    return font;
}

double Theme::editorFontSize(const Preferences& preferences) {
    bool ok = false;
    const double size = preferences.text(QString::fromLatin1(kEditorFontSizeKey)).value_or(QString()).toDouble(&ok);
    return ok && size > 0 && std::isfinite(size) ? size : kDefaultEditorFontSize;
}

double Theme::editorLineHeight(const Preferences& preferences) {
    return naturalLineHeight(editorFontSize(preferences)) + 8;
}

double Theme::editorBaselineOffset(const Preferences& preferences) {
    // The natural height cancels out, leaving half of the 8 added in editorLineHeight(): a natural
    // 19 makes a line of 27, and (27 - 19) / 2 is 4. Changing that 8 moves this result, but not
    // the constant editorBaselineOffsetPoints.
    return (editorLineHeight(preferences) - naturalLineHeight(editorFontSize(preferences))) * 0.5;
}

// Built from the argument and not from the current flag, so either palette can be made at any
// time. Setting a role without a group fills all groups, which is why the Disabled entries come
// last: placed earlier, they would be overwritten.
QPalette Theme::palette(bool dark) {
    const auto c = [dark](Color name) { return color(name, dark); };
    QPalette p;
    p.setColor(QPalette::Window, c(Color::themeSidebar));
    p.setColor(QPalette::WindowText, c(Color::themeText));
    p.setColor(QPalette::Base, c(Color::themeBackground));
    p.setColor(QPalette::AlternateBase, c(Color::themeOutlinePanel));
    p.setColor(QPalette::Text, c(Color::themeText));
    p.setColor(QPalette::Button, c(Color::themeSidebar));
    p.setColor(QPalette::ButtonText, c(Color::themeText));
    p.setColor(QPalette::ToolTipBase, c(Color::themeBackground));
    p.setColor(QPalette::ToolTipText, c(Color::themeText));
    p.setColor(QPalette::PlaceholderText, c(Color::themeSyntax));
    p.setColor(QPalette::Highlight, c(Color::themeAccent));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, c(Color::themeLink));
    p.setColor(QPalette::Mid, c(Color::themeSyntax));
    p.setColor(QPalette::Disabled, QPalette::Text, c(Color::themeSyntax));
    p.setColor(QPalette::Disabled, QPalette::WindowText, c(Color::themeSyntax));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c(Color::themeSyntax));
    return p;
}

void Theme::applyAppearance(bool dark) {
    // Has to come first: followers usually read colours through the overloads that consult this
    // flag.
    setDark(dark);
    // The style is replaced only when it is a different one, which spares later switches from
    // re-polishing every widget. It precedes the palette because changing the style can reset the
    // palette.
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    QApplication::setPalette(palette(dark));
    // A window behind a modal dialog misses the application's palette change, and its panes inherit from it: each
    // window of its own takes the application's palette again.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Windows with a palette of their own are left alone. An empty palette sets no roles, so
        // the attribute stays off and the window qualifies again at the next switch.
        if (!window->testAttribute(Qt::WA_SetPalette)) window->setPalette(QPalette());
    }
    // A list of raw pointers taken before the followers run and used again for the repaint, so a
    // follower must not destroy widgets. Widgets it creates are not in the list; one registered
    // through follow() has already had its first run there.
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        const QObjectList children = widget->children();  // a follower may add to them
        for (QObject* child : children) {
            // AppearanceFollower has no Q_OBJECT macro, so qobject_cast is not available for it.
            if (const auto* follower = dynamic_cast<const AppearanceFollower*>(child)) follower->apply();
        }
    }
    // A widget whose own palette hides the change would otherwise keep the picture of the old appearance.
    for (QWidget* widget : widgets) widget->update();
}

// `widget` must not be null: without a parent the follower would be neither found nor freed.
// Repeated calls for one widget add up, and each callback runs at every switch.
void Theme::follow(QWidget* widget, std::function<void()> apply) {
    // Called before the next line moves the function away.
    apply();
    new AppearanceFollower(widget, std::move(apply));
}

std::optional<bool> Theme::forcedDarkFromPreference(const QString& themePreference) {
    if (themePreference == QLatin1String("light")) return false;
    if (themePreference == QLatin1String("dark")) return true;
    return std::nullopt;
}

}  // namespace ombrel
