// The pieces of the command menus that stand on their own: items that act on whatever has the keyboard focus,
// the Format menu's table, and the editor's font size.
#pragma once

#include "app/ui/Theme.h"

#include <QKeySequence>

#include <optional>
#include <span>

class QObject;
class QWidget;

namespace ombrel {

class Preferences;

class CommandMenus {
public:
    CommandMenus() = delete;

    // Calls the no-argument slot or invokable `slot` ("toggleBold") on `focus`, the widget with the keyboard, else
    // on the first of its parents that has it. Nothing answers without such a widget that knows the command; the
    // result says whether one did.
    static bool sendToFirstResponder(QWidget* focus, const char* slot);
    // Calls `slot` on the first widget of the active window that has it, wherever the focus is: the document
    // area answers "showFind" this way while the sidebar has the focus too.
    static bool sendToKeyWindow(const char* slot);
    // Whether the calls above would find a widget that answers, and, for a text field's Undo, Redo, Cut, Copy,
    // Paste and Select All, whether the command would change anything: an item that could do nothing is disabled.
    // A responder with an invokable `validateCommand(QString)` decides for itself too.
    static bool canSendToFirstResponder(QWidget* focus, const char* slot);
    // The Boolean `property` of `focus`, else of the first of its parents that has it; none without.
    static std::optional<bool> firstResponderFlag(QWidget* focus, const char* property);
    static bool canSendToKeyWindow(const char* slot) { return keyWindowResponder(slot); }

    // One Format-menu item after the font size; a null title is a divider.
    struct FormattingItem {
        const char* title;
        QKeySequence key;
        const char* slot;
    };
    static std::span<const FormattingItem> formattingItems();

private:
    static QObject* firstResponder(QWidget* focus, const char* slot);
    static QObject* keyWindowResponder(const char* slot);
};

// "editorFontSize", read like the editor reads it (16 unless a number above 0 is stored), stepped by one
// point and kept within 12...24 by each step.
class FontSizeCommands {
public:
    FontSizeCommands() = delete;
    static constexpr double kMinimum = 12;
    static constexpr double kMaximum = 24;
    static constexpr const char* kFontSizeKey = Theme::kEditorFontSizeKey;

    static void increase(Preferences& preferences);
    static void decrease(Preferences& preferences);
};

}  // namespace ombrel
