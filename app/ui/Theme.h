// The app's shared look: the named colours in their light and dark values, the folder tint palette, the two
// shared animations, the fonts and the editor's line metrics. Font sizes are logical pixels (`setPixelSize`): the
// design's sizes are what a 96-dpi Linux desktop draws in pixels, which point sizes would draw 4/3 larger. The appearance is app-wide: every colour read resolves
// under the current one, so a switch changes every colour without re-creating it.
#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QList>
#include <QPalette>
#include <QPen>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

#include "core/index/NoteCategory.h"

class QWidget;

namespace ombrel {

class Preferences;

class Theme {
public:
    Theme() = delete;

    enum class Color {
        themeBackground,
        themeText,
        themeSyntax,
        themeHeading,
        themeBold,
        themeItalic,
        themeCode,
        themeLink,
        themeMath,
        themeBlockquote,
        themeFrontmatter,
        themeHighlight,
        themeHighlightBg,
        themeFootnote,
        themeWikiLink,
        themeTag,
        themeHTMLTag,
        themeFindHighlight,
        themeFindCurrentHighlight,
        themeAccent,
        themeSidebar,
        themeOutlinePanel,
    };
    static constexpr int kColorCount = 22;

    struct Animation {
        int durationMs;
        QEasingCurve::Type easing;
    };
    // The segmented control's highlight and animated state changes (a spring of 0.35 s response, damping
    // 0.75), and hover feedback and the slide-in bars (ease-out, 0.15 s).
    static constexpr Animation spring{350, QEasingCurve::OutBack};
    static constexpr Animation easeOut{150, QEasingCurve::OutCubic};
    // Pane collapse and expand in the main window.
    static constexpr Animation paneAnimation{200, QEasingCurve::InOutQuad};

    static constexpr double kDefaultEditorFontSize = 16;
    static constexpr const char* kEditorFontSizeKey = "editorFontSize";
    static constexpr double editorBaselineOffsetPoints = 4;

    // The appearance every colour resolves under.
    static bool isDark();
    static void setDark(bool dark);

    static QColor color(Color name);
    static QColor color(Color name, bool dark);
    // The four levels of label text, from the title to a hint: themeText at 100 %, 55 %, 30 % and 10 % opacity.
    enum class TextLevel { primary, secondary, tertiary, quaternary };
    static QColor textLevel(TextLevel level);
    static QColor textLevel(TextLevel level, bool dark);

    // "themeBackground" and so on.
    static QString colorName(Color name);
    // `color` with its opacity replaced by `alpha` (0 to 1).
    static QColor withAlpha(QColor color, double alpha);
    // The ring round the row the keyboard is on, in a list that has the keyboard (the sidebar, the outline).
    static QPen keyboardRowRing();

    // Folder tints in their fixed order; the names are what "folderColors" stores.
    static const QList<QPair<QString, QColor>>& folderTintPalette();
    // Exact, case-sensitive name lookup.
    static std::optional<QColor> folderTintColor(const QString& name);

    // The colour that marks a note of that category (the sidebar's dot, the categories panel): fixed hues, a
    // little brighter in the dark appearance; "other" is the tertiary text level.
    static QColor categoryColor(NoteCategory category);
    static QColor categoryColor(NoteCategory category, bool dark);

    // The application's font at `pixelSize` logical pixels and that weight.
    static QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
    // The one monospaced font of the app, at `pixelSize` logical pixels: the desktop's fixed font when its letters
    // really share one width, else the first installed family whose letters do (fontconfig leaves some monospaced
    // families unmarked and may answer "monospace" with a proportional one).
    static QFont monospacedFont(int pixelSize, QFont::Weight weight = QFont::Normal);
    // True when the letters, digits and space of `font` as drawn all take the same width.
    static bool isMonospaced(const QFont& font);
    // The monospaced font at `size` logical pixels, regular weight.
    static QFont editorFont(double size);
    // The editor's font: monospaced at "editorFontSize" plus `sizeStep` logical pixels (headings take 4 more),
    // in that weight and slant. The text, its highlighting and the line numbers all draw with it.
    static QFont editorFont(const Preferences& preferences, QFont::Weight weight = QFont::Normal, bool italic = false,
                            double sizeStep = 0);

    // "editorFontSize" when it is a number above 0, else 16.
    static double editorFontSize(const Preferences& preferences);
    // ceil(ascent + descent + leading) of the monospaced font at that size, plus 8 points.
    static double editorLineHeight(const Preferences& preferences);
    // Half the extra space of every line, which centres the text in it: always 4.
    static double editorBaselineOffset(const Preferences& preferences);

    // The app-wide palette of one appearance, built from the theme colours.
    static QPalette palette(bool dark);
    // Fusion with the palette of the appearance, applied to the whole app; then what follows the appearance takes
    // it and every widget is repainted (painting reads the colours anew).
    static void applyAppearance(bool dark);
    // Runs `apply` now and again after every change of appearance while `widget` lives: for what keeps a theme
    // colour of its own (a palette or style sheet set on a widget, a pixmap drawn in a colour).
    static void follow(QWidget* widget, std::function<void()> apply);

    // "themePreference": "light" or "dark" force the appearance; anything else (also "Dark") follows the
    // system, which is none here.
    static std::optional<bool> forcedDarkFromPreference(const QString& themePreference);
};

}  // namespace ombrel
