/*
 * Checks the table that turns a key and its modifiers into an app shortcut, by calling
 * KeyRouter::shortcutFor directly with no window or event loop. One test lists chords that must
 * give a certain shortcut, the other lists near misses that must give none. A chord added to the
 * router belongs in the first list, and must not be one that the second list expects to fall
 * through.
 */
#include "app/shell/KeyRouter.h"

#include <QDialog>
#include <QWidget>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

TEST(KeyRoutingTest, ChordsMapToOneShortcutEach) {
    // Several shortcuts have two rows because Shift can change the key that Qt reports.
    // Ctrl+Shift+Period arrives as Key_Greater on a US layout, the brackets as braces, and
    // Shift+Tab as Key_Backtab. Dropping either row would leave some keyboards or platforms
    // untested.
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        AppShortcut expected;
    } cases[] = {
        {Qt::Key_Q, kCtrl, AppShortcut::quit},
        {Qt::Key_W, kCtrl, AppShortcut::closeTab},
        {Qt::Key_Period, kCtrlShift, AppShortcut::toggleHiddenFiles},
        {Qt::Key_Greater, kCtrlShift, AppShortcut::toggleHiddenFiles},
        {Qt::Key_L, kCtrl, AppShortcut::toggleSidebar},
        {Qt::Key_L, kCtrlShift, AppShortcut::jumpToLine},
        {Qt::Key_1, kCtrl, AppShortcut::editMode},
        {Qt::Key_2, kCtrl, AppShortcut::previewMode},
        {Qt::Key_T, kCtrl, AppShortcut::newTab},
        {Qt::Key_BracketLeft, kCtrlShift, AppShortcut::previousTab},
        {Qt::Key_BraceLeft, kCtrlShift, AppShortcut::previousTab},
        {Qt::Key_BracketRight, kCtrlShift, AppShortcut::nextTab},
        {Qt::Key_BraceRight, kCtrlShift, AppShortcut::nextTab},
        {Qt::Key_Tab, kCtrl, AppShortcut::nextTab},
        {Qt::Key_PageDown, kCtrl, AppShortcut::nextTab},
        {Qt::Key_Tab, kCtrlShift, AppShortcut::previousTab},
        {Qt::Key_Backtab, kCtrlShift, AppShortcut::previousTab},
        {Qt::Key_PageUp, kCtrl, AppShortcut::previousTab},
        {Qt::Key_O, kCtrlShift, AppShortcut::toggleOutline},
        {Qt::Key_B, kCtrlShift, AppShortcut::toggleBacklinks},
        {Qt::Key_P, kCtrl, AppShortcut::quickOpen},
        {Qt::Key_F, kCtrlShift, AppShortcut::quickOpen},
        {Qt::Key_A, kCtrlShift, AppShortcut::toggleAgentPanel},
        {Qt::Key_F6, Qt::NoModifier, AppShortcut::nextPane},
        {Qt::Key_F6, Qt::ShiftModifier, AppShortcut::previousPane},
    };
    for (const Case& c : cases) {
        // A chord that maps to nothing also fails here, since an empty result does not equal any
        // shortcut. The key is printed as its number, for example 81 for Key_Q.
        EXPECT_EQ(KeyRouter::shortcutFor(c.key, c.modifiers), c.expected) << c.key;
    }
}

TEST(KeyRoutingTest, OtherModifiersAndOtherKeysFallThrough) {
    // Most rows are one modifier away from a real chord, so they show that modifiers are matched
    // exactly: Ctrl+Q quits, but Ctrl+Alt+Q and Ctrl+Shift+Q do not. The keypad flag counts too,
    // so Ctrl with keypad 1 is not editMode.
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {Qt::Key_Q, kCtrl | Qt::AltModifier},     {Qt::Key_Q, kCtrl | Qt::MetaModifier},
        {Qt::Key_Q, Qt::NoModifier},              {Qt::Key_Q, kCtrlShift},
        {Qt::Key_1, kCtrl | Qt::KeypadModifier},  {Qt::Key_W, Qt::AltModifier},
        {Qt::Key_A, kCtrl},                       {Qt::Key_T, kCtrlShift},
        {Qt::Key_Period, kCtrl},                  {Qt::Key_E, kCtrl},
        {Qt::Key_E, kCtrlShift},                  {Qt::Key_N, kCtrl | Qt::AltModifier},
        {Qt::Key_F6, kCtrl},                      {Qt::Key_F6, Qt::AltModifier},
        {Qt::Key_F5, Qt::NoModifier},
    };
    for (const Case& c : cases) {
        // Both numbers are printed because the same key appears in several rows, and the key alone
        // would not tell which one failed.
        EXPECT_FALSE(KeyRouter::shortcutFor(c.key, c.modifiers)) << c.key << " " << c.modifiers.toInt();
    }
}

}  // namespace
}  // namespace ombrel
