/*
 * Checks the theme's colours, appearance switching, fonts and line metrics against fixed values
 * and against each other. The current appearance is shared by the whole process, so the tests that
 * switch it leave it light at the end, while others pass light or dark as an argument. The tests
 * that store a font size set up a scoped app home before they open the default preferences file.
 */
#include "app/platform/Preferences.h"
#include "app/ui/Theme.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace ombrel {
namespace {

using C = Theme::Color;

TEST(ThemeTest, ColoursResolveUnderTheAppearance) {
    struct Case {
        C color;
        const char* name;
        QColor light, dark;
    } cases[] = {
        {C::themeBackground, "themeBackground", QColor::fromRgbF(1, 1, 1, 1), QColor::fromRgbF(0.196f, 0.196f, 0.21f, 1)},
        {C::themeHighlightBg, "themeHighlightBg", QColor::fromRgbF(1, 0.9f, 0, 0.25f), QColor::fromRgbF(0.9f, 0.8f, 0.3f, 0.15f)},
        {C::themeFindCurrentHighlight, "themeFindCurrentHighlight", QColor::fromRgbF(1, 0.7f, 0, 0.6f), QColor::fromRgbF(0.8f, 0.6f, 0, 0.5f)},
        {C::themeSidebar, "themeSidebar", QColor::fromRgbF(0.945f, 0.945f, 0.95f, 1), QColor::fromRgbF(0.157f, 0.157f, 0.169f, 1)},
        {C::themeOutlinePanel, "themeOutlinePanel", QColor::fromRgbF(0.98f, 0.98f, 0.98f, 1), QColor::fromRgbF(0.157f, 0.157f, 0.169f, 1)},
    };
    // The expected colours are written as fractions because QColor keeps 16 bits a channel: 0.196
    // given as 50 of 255 would not compare equal. Each colour is asked for without naming an
    // appearance, so it has to follow the last setDark.
    for (const Case& c : cases) {
        EXPECT_EQ(Theme::colorName(c.color), c.name);
        Theme::setDark(false);
        EXPECT_EQ(Theme::color(c.color), c.light) << c.name;
        Theme::setDark(true);
        EXPECT_EQ(Theme::color(c.color), c.dark) << c.name;
    }
    // The appearance outlives this test, so it goes back to light for those that run after it.
    Theme::setDark(false);
    EXPECT_EQ(Theme::colorName(C::themeAccent), "themeAccent");
    // Holds while themeOutlinePanel is the last colour, with the values counted from zero without
    // gaps. A colour added after it has to take its place here.
    EXPECT_EQ(static_cast<int>(C::themeOutlinePanel) + 1, Theme::kColorCount);
}

// What follows the appearance runs at once and again after each change, with the new colours and the new
// application palette in place, for as long as its widget lives (also a child widget, also hidden).
TEST(ThemeTest, WhatFollowsTheAppearanceTakesEveryChangeWhileItsWidgetLives) {
    // A known start: the first run recorded below is expected to see light.
    Theme::applyAppearance(false);
    auto window = std::make_unique<QWidget>();
    auto* child = new QWidget(window.get());
    // What one run of a callback found: the appearance, a colour resolved under it, and whether
    // the application palette had already switched to match.
    struct Seen {
        bool dark;
        QColor colour;
        bool paletteIsNew;
    };
    std::vector<Seen> seenByWindow, seenByChild;
    const auto recorder = [](std::vector<Seen>& seen) {
        // The callback holds a reference to its vector, so the vector has to be alive whenever the
        // appearance changes while the widget lives.
        return [&seen] {
            const bool dark = Theme::isDark();
            seen.push_back({dark, Theme::color(C::themeOutlinePanel),
                            QApplication::palette().color(QPalette::Window) ==
                                Theme::palette(dark).color(QPalette::Window)});
        };
    };
    Theme::follow(window.get(), recorder(seenByWindow));
    Theme::follow(child, recorder(seenByChild));
    // One entry before any change shows that follow ran the callback at once.
    ASSERT_EQ(seenByWindow.size(), 1u);
    ASSERT_EQ(seenByChild.size(), 1u);

    // Each step differs from the one before, starting from light, so all three are real changes:
    // with the first run, that makes 4 entries.
    for (bool dark : {true, false, true}) Theme::applyAppearance(dark);
    for (const std::vector<Seen>* seen : {&seenByWindow, &seenByChild}) {
        ASSERT_EQ(seen->size(), 4u);
        const bool expected[] = {false, true, false, true};
        for (std::size_t i = 0; i < seen->size(); ++i) {
            EXPECT_EQ((*seen)[i].dark, expected[i]) << i;
            // The recorded colour was resolved through the current appearance; here it is compared
            // with the one asked for by name, which shows that the switch came before the
            // callback.
            EXPECT_EQ((*seen)[i].colour, Theme::color(C::themeOutlinePanel, expected[i])) << i;
            EXPECT_TRUE((*seen)[i].paletteIsNew) << i;
        }
    }

    // The child goes first, while its window lives on. The next change then reaches the window
    // alone, which goes from 4 entries to 5 while the child's stay at 4.
    delete child;
    Theme::applyAppearance(false);
    EXPECT_EQ(seenByWindow.size(), 5u);
    EXPECT_EQ(seenByChild.size(), 4u);
    window.reset();
    Theme::applyAppearance(true);  // nothing left to run
    Theme::applyAppearance(false);
}

TEST(ThemeTest, TheTextLevelsAreTheTextColourAtFallingOpacity) {
    const std::pair<Theme::TextLevel, double> levels[] = {{Theme::TextLevel::primary, 1.0},
                                                          {Theme::TextLevel::secondary, 0.55},
                                                          {Theme::TextLevel::tertiary, 0.30},
                                                          {Theme::TextLevel::quaternary, 0.10}};
    for (bool dark : {false, true}) {
        for (const auto& [level, opacity] : levels) {
            const QColor color = Theme::textLevel(level, dark);
            // rgb() leaves the alpha out, so the levels may differ from the text colour in opacity
            // and nothing else.
            EXPECT_EQ(color.rgb(), Theme::color(C::themeText, dark).rgb());
            // The tolerance leaves room for an alpha rounded to 8 bits: 0.55 becomes 140 of 255,
            // about 0.549.
            EXPECT_NEAR(color.alphaF(), opacity, 0.002);
        }
    }
}

TEST(ThemeTest, FolderTintsLookUpByExactName) {
    const auto& palette = Theme::folderTintPalette();
    // An assertion that ends the test, because at(4) below needs the entry to exist.
    ASSERT_EQ(palette.size(), 8);
    QStringList names;
    for (const auto& [name, tint] : palette) names << name;
    EXPECT_EQ(names, QStringList({"red", "orange", "yellow", "green", "teal", "blue", "purple", "pink"}));
    // Index 4 is teal in the order checked above, counting from red at 0.
    EXPECT_EQ(Theme::folderTintColor("teal"), palette.at(4).second);
    EXPECT_EQ(Theme::folderTintColor("teal")->alphaF(), 1.0f);
    // A name that is not in the palette gives no colour rather than a default one, and case
    // counts: "Teal" is not "teal".
    for (const char* missing : {"Teal", "", "grey"}) EXPECT_FALSE(Theme::folderTintColor(missing)) << missing;
}

TEST(ThemeTest, CategoryColoursAreFixedPerAppearance) {
    struct Case {
        NoteCategory category;
        QColor light, dark;
    };
    const Case cases[] = {
        {NoteCategory::idea, QColor(255, 204, 0), QColor(255, 214, 10)},
        {NoteCategory::project, QColor(0, 122, 255), QColor(10, 132, 255)},
        {NoteCategory::journal, QColor(175, 82, 222), QColor(191, 90, 242)},
        {NoteCategory::research, QColor(52, 199, 89), QColor(48, 209, 88)},
        {NoteCategory::reference, QColor(48, 176, 199), QColor(64, 200, 224)},
        {NoteCategory::todo, QColor(255, 149, 0), QColor(255, 159, 10)},
        {NoteCategory::archive, QColor(142, 142, 147), QColor(152, 152, 157)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Theme::categoryColor(c.category, false), c.light) << rawValue(c.category);
        EXPECT_EQ(Theme::categoryColor(c.category, true), c.dark) << rawValue(c.category);
    }
    // The category without a colour of its own borrows the tertiary text level, so it changes with
    // the text colour.
    for (bool dark : {false, true}) {
        EXPECT_EQ(Theme::categoryColor(NoteCategory::other, dark), Theme::textLevel(Theme::TextLevel::tertiary, dark));
    }
}

TEST(ThemeTest, OnlyExactLightOrDarkForceTheAppearance) {
    EXPECT_EQ(Theme::forcedDarkFromPreference("light"), false);
    EXPECT_EQ(Theme::forcedDarkFromPreference("dark"), true);
    // The match is on the whole text and its case, so "Dark" and "LIGHT" force nothing.
    for (const char* system : {"system", "", "Dark", "LIGHT", "auto"}) {
        EXPECT_FALSE(Theme::forcedDarkFromPreference(system)) << system;
    }
}

TEST(ThemeTest, EditorMetricsFollowTheFontSizeSetting) {
    test::ScopedAppHome home;
    Preferences preferences(Preferences::defaultFilePath());
    const double defaultHeight = Theme::editorLineHeight(preferences);
    // Equal to its own floor, so the line height is a whole number.
    EXPECT_EQ(defaultHeight, std::floor(defaultHeight));
    EXPECT_GT(defaultHeight, 8 + 10);
    // Texts that give no usable size fall back to 16. Zero, a negative number and "nan" can all be
    // read as numbers, so a successful conversion alone is not enough to accept one.
    for (const char* fallsBack : {"0", "-3", "nan", "big"}) {
        preferences.setText("editorFontSize", fallsBack);
        EXPECT_EQ(Theme::editorFontSize(preferences), 16) << fallsBack;
        EXPECT_EQ(Theme::editorLineHeight(preferences), defaultHeight) << fallsBack;
    }
    preferences.setText("editorFontSize", "24");
    EXPECT_EQ(Theme::editorFontSize(preferences), 24);
    EXPECT_GT(Theme::editorLineHeight(preferences), defaultHeight);
    EXPECT_EQ(Theme::editorBaselineOffset(preferences), 4);
    preferences.remove("editorFontSize");
    // Without the setting the offset is the same 4 as at size 24, although the line height differs
    // between the two.
    EXPECT_EQ(Theme::editorBaselineOffset(preferences), 4);
}

TEST(ThemeTest, TheEditorFontTakesTheStoredSizeAStepWeightAndSlant) {
    test::ScopedAppHome home;
    Preferences preferences(Preferences::defaultFilePath());
    // An unusable stored size, so the plain font shows the fallback of 16 along with its default
    // weight and slant.
    preferences.setText("editorFontSize", "-3");
    const QFont base = Theme::editorFont(preferences);
    EXPECT_EQ(base.pixelSize(), 16);
    EXPECT_EQ(base.weight(), QFont::Normal);
    EXPECT_FALSE(base.italic());
    preferences.setText("editorFontSize", "18");
    // The last argument is added to the stored size: 18 + 4 gives 22 pixels.
    const QFont heading = Theme::editorFont(preferences, QFont::Bold, true, 4);
    EXPECT_EQ(heading.pixelSize(), 22);
    EXPECT_EQ(heading.weight(), QFont::Bold);
    EXPECT_TRUE(heading.italic());
    EXPECT_EQ(heading.family(), base.family());
}

// Whatever fonts the machine has: every printable ASCII character of the app's monospaced font, as drawn, takes
// the width of an "m", in every size and weight the app asks for.
TEST(ThemeTest, TheMonospacedFontDrawsEveryCharacterAtOneWidth) {
    for (const int size : {10, 12, 16, 22}) {
        for (const QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold}) {
            const QFont font = Theme::monospacedFont(size, weight);
            EXPECT_EQ(font.pixelSize(), size);
            EXPECT_EQ(font.weight(), weight);
            // The floating-point metrics keep fractions of a pixel, which whole-number widths
            // could round away.
            const QFontMetricsF metrics(font);
            const qreal width = metrics.horizontalAdvance(QLatin1Char('m'));
            // With a width of zero the tolerance would be zero too, and characters that all
            // measure nothing would pass.
            ASSERT_GT(width, 0);
            // Runs over the codes 32 to 126, so c ends at 127, which still fits a signed char. The
            // tolerance is one percent of the width, equally strict at small and large sizes.
            for (char c = ' '; c <= '~'; ++c)
                EXPECT_NEAR(metrics.horizontalAdvance(QLatin1Char(c)), width, width / 100)
                    << c << " " << size << " " << font.family().toStdString();
        }
    }
    // Ties the editor to the font just measured: the same family at the same size.
    EXPECT_EQ(Theme::editorFont(16).family(), Theme::monospacedFont(16).family());
    EXPECT_TRUE(Theme::isMonospaced(Theme::monospacedFont(16)));
}

}  // namespace
}  // namespace ombrel
