#include "app/shell/KeyRouter.h"
#include "app/shell/WindowClassification.h"

#include <QDialog>
#include <QWidget>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

TEST(KeyRoutingTest, ChordsMapToOneShortcutEach) {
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
        {Qt::Key_O, kCtrlShift, AppShortcut::toggleOutline},
        {Qt::Key_B, kCtrlShift, AppShortcut::toggleBacklinks},
        {Qt::Key_P, kCtrl, AppShortcut::quickOpen},
        {Qt::Key_F, kCtrlShift, AppShortcut::quickOpen},
        {Qt::Key_A, kCtrlShift, AppShortcut::toggleAgentPanel},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyRouter::shortcutFor(c.key, c.modifiers), c.expected) << c.key;
    }
}

TEST(KeyRoutingTest, OtherModifiersAndOtherKeysFallThrough) {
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
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(KeyRouter::shortcutFor(c.key, c.modifiers)) << c.key << " " << c.modifiers.toInt();
    }
}

TEST(WindowClassificationTest, DocumentWindowsByRoleAndSize) {
    struct Case {
        WindowRole role;
        QSize size;
        bool document;
    } cases[] = {
        {WindowRole::document, {960, 900}, true}, {WindowRole::document, {50, 50}, true},
        {WindowRole::document, {49, 400}, false}, {WindowRole::document, {400, 49}, false},
        {WindowRole::panel, {600, 400}, false},   {WindowRole::sheet, {580, 520}, false},
        {WindowRole::floating, {400, 300}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowClassification::isDocumentWindow(c.role, c.size), c.document)
            << int(c.role) << " " << c.size.width() << "x" << c.size.height();
    }
}

TEST(WindowClassificationTest, WindowsWithoutARoleAreClassifiedByTheirFlags) {
    QWidget plain;
    QWidget tool(nullptr, Qt::Tool);
    QWidget onTop(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    QDialog sheet(&plain);
    sheet.setWindowModality(Qt::WindowModal);
    EXPECT_EQ(WindowClassification::role(&plain), WindowRole::document);
    EXPECT_EQ(WindowClassification::role(&tool), WindowRole::panel);
    EXPECT_EQ(WindowClassification::role(&onTop), WindowRole::floating);
    EXPECT_EQ(WindowClassification::role(&sheet), WindowRole::sheet);
    WindowClassification::setRole(&tool, WindowRole::document);
    EXPECT_EQ(WindowClassification::role(&tool), WindowRole::document);

    plain.resize(300, 200);
    EXPECT_TRUE(WindowClassification::isDocumentWindow(&plain));
    EXPECT_FALSE(WindowClassification::isMainDocumentWindow(&plain));
    plain.setObjectName(WindowClassification::kMainWindowName);
    EXPECT_TRUE(WindowClassification::isMainDocumentWindow(&plain));
}

}  // namespace
}  // namespace ombrel
