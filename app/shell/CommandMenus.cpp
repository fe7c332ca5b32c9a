/*
 * Finds the widget a menu command is meant for by looking up a slot's name in Qt's meta-objects,
 * then calls it by that name. One search climbs from the focus widget through its parents, the
 * other goes over the active window's visible widgets. Enabling an item for the focus uses the
 * same search as sending it, plus checks that the command could do something; sending skips those
 * checks. The font size steps read the size through the theme and store it in the preferences.
 */
#include "app/shell/CommandMenus.h"

#include "app/platform/Preferences.h"
#include "app/ui/Theme.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace ombrel {
namespace {

// Looks for the form without arguments: "toggleBold" becomes "toggleBold()", so a slot that needs
// an argument is not found. Inherited slots count, since the lookup covers base classes.
bool answers(const QObject& object, const char* slot) {
    const QMetaObject* meta = object.metaObject();
    const int index = meta->indexOfMethod(QMetaObject::normalizedSignature((QByteArray(slot) + "()").constData()));
    if (index < 0) return false;
    const QMetaMethod method = meta->method(index);
    // Signals sit in the same table and could be invoked by name too; a widget that merely emits
    // one does not answer.
    return method.methodType() == QMetaMethod::Slot || method.methodType() == QMetaMethod::Method;
}

// A text field answers the standard edit commands only when they would change something, as a desktop's Edit menu
// greys out Undo with nothing to undo. Any other responder answers whatever it has a slot for.
bool editCommandApplies(const QObject& responder, const QByteArray& slot) {
    const bool clipboardHasText = !QApplication::clipboard()->text().isEmpty();
    if (const auto* line = qobject_cast<const QLineEdit*>(&responder)) {
        const bool shown = line->echoMode() == QLineEdit::Normal;  // a password is never cut or copied
        if (slot == "undo") return line->isUndoAvailable();
        if (slot == "redo") return line->isRedoAvailable();
        if (slot == "cut") return shown && !line->isReadOnly() && line->hasSelectedText();
        if (slot == "copy") return shown && line->hasSelectedText();
        if (slot == "paste") return !line->isReadOnly() && clipboardHasText;
        if (slot == "selectAll") return !line->text().isEmpty();
        return true;
    }
    const auto textState = [&](bool readOnly, const QTextDocument& document, bool hasSelection) {
        if (slot == "undo") return !readOnly && document.isUndoAvailable();
        if (slot == "redo") return !readOnly && document.isRedoAvailable();
        if (slot == "cut") return !readOnly && hasSelection;
        // Copy leaves the text alone, so a read-only editor still offers it.
        if (slot == "copy") return hasSelection;
        if (slot == "paste") return !readOnly && clipboardHasText;
        if (slot == "selectAll") return !document.isEmpty();
        return true;
    };
    // QPlainTextEdit does not derive from QTextEdit, so each needs its own cast; the rules above
    // are shared through the three facts they depend on.
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(&responder)) {
        return textState(edit->isReadOnly(), *edit->document(), edit->textCursor().hasSelection());
    }
    if (const auto* edit = qobject_cast<const QTextEdit*>(&responder)) {
        return textState(edit->isReadOnly(), *edit->document(), edit->textCursor().hasSelection());
    }
    return true;
}

// A command the responder has, but that could do nothing now (an editor without a dictionary, say).
bool responderAllows(QObject& responder, const char* slot) {
    // Qt normalises a `const QString&` parameter to `QString`, so a method declared either way is
    // found. A responder without one allows everything.
    if (responder.metaObject()->indexOfMethod("validateCommand(QString)") < 0) return true;
    // Stays true if the call below fails, leaving the command enabled.
    bool allowed = true;
    // Must be direct: a queued call could not bring back a return value.
    QMetaObject::invokeMethod(&responder, "validateCommand", Qt::DirectConnection, Q_RETURN_ARG(bool, allowed),
                              Q_ARG(QString, QString::fromLatin1(slot)));
    return allowed;
}

void storeFontSize(Preferences& preferences, double size) {
    // The size is stored as short text: 17.0 becomes "17", 13.5 stays "13.5".
    preferences.setText(QString::fromLatin1(FontSizeCommands::kFontSizeKey), QString::number(size));
}

}  // namespace

QObject* CommandMenus::firstResponder(QWidget* focus, const char* slot) {
    // The climb does not stop at a window's edge: from a dialog that has a parent it goes on into
    // that parent. A null focus finds nothing.
    for (QWidget* responder = focus; responder; responder = responder->parentWidget()) {
        if (answers(*responder, slot)) return responder;
    }
    return nullptr;
}

bool CommandMenus::canSendToFirstResponder(QWidget* focus, const char* slot) {
    QObject* responder = firstResponder(focus, slot);
    // The nearest widget with the slot decides. If a line edit has nothing to undo, Undo is off
    // even when a parent has an `undo` slot as well.
    return responder && editCommandApplies(*responder, QByteArray(slot)) && responderAllows(*responder, slot);
}

std::optional<bool> CommandMenus::firstResponderFlag(QWidget* focus, const char* property) {
    for (QWidget* responder = focus; responder; responder = responder->parentWidget()) {
        const QVariant value = responder->property(property);
        // A missing property gives an invalid value and is passed over, as is one of another type.
        // A false stops the climb just as a true does.
        if (value.typeId() == QMetaType::Bool) return value.toBool();
    }
    return std::nullopt;
}

QObject* CommandMenus::keyWindowResponder(const char* slot) {
    QWidget* window = QApplication::activeWindow();
    // Null while no window of the app is active, for example when another program has the
    // keyboard.
    if (!window) return nullptr;
    QList<QWidget*> candidates = window->findChildren<QWidget*>();
    candidates.prepend(window);
    for (QWidget* widget : candidates) {
        if (widget->isVisible() && answers(*widget, slot)) return widget;  // a document area on its way out is hidden
    }
    return nullptr;
}

bool CommandMenus::sendToFirstResponder(QWidget* focus, const char* slot) {
    QObject* responder = firstResponder(focus, slot);
    // Direct, so the slot has run by the time this returns. True means the call was made, not that
    // the slot changed anything.
    return responder && QMetaObject::invokeMethod(responder, slot, Qt::DirectConnection);
}

bool CommandMenus::sendToKeyWindow(const char* slot) {
    QObject* responder = keyWindowResponder(slot);
    return responder && QMetaObject::invokeMethod(responder, slot, Qt::DirectConnection);
}

// The table is built on first use and lives as long as the process, so the span stays valid. Slots
// are matched by name at run time: renaming one in the editor without changing it here still
// compiles, but the item finds no responder.
std::span<const CommandMenus::FormattingItem> CommandMenus::formattingItems() {
    // "Link..." and "Image..." end in three full stops, unlike the items with an ellipsis character.
    static const FormattingItem items[] = {
        {"Bold", QKeySequence(Qt::CTRL | Qt::Key_B), "toggleBold"},
        {"Italic", QKeySequence(Qt::CTRL | Qt::Key_I), "toggleItalic"},
        {"Strikethrough", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X), "toggleStrikethrough"},
        {"Heading", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H), "insertHeading"},
        {nullptr, {}, nullptr},
        {"Link...", QKeySequence(Qt::CTRL | Qt::Key_K), "insertLink"},
        {"Image...", {}, "insertImage"},
        {nullptr, {}, nullptr},
        {"Bullet List", {}, "toggleBulletList"},
        {"Numbered List", {}, "toggleNumberedList"},
        {"Todo", {}, "toggleTodoList"},
        {nullptr, {}, nullptr},
        {"Quote", {}, "toggleBlockquote"},
        {"Horizontal Rule", {}, "insertHorizontalRule"},
        {"Table", {}, "insertMarkdownTable"},
        {nullptr, {}, nullptr},
        {"Code", {}, "toggleInlineCode"},
        {"Code Block", {}, "insertCodeBlock"},
        {nullptr, {}, nullptr},
        {"Math", {}, "toggleInlineMath"},
        {"Math Block", {}, "insertMathBlock"},
        {nullptr, {}, nullptr},
        {"Page Break", {}, "insertPageBreak"},
    };
    return items;
}

void FontSizeCommands::increase(Preferences& preferences) {
    // With nothing stored, 16 becomes 17; at 24, min(25, 24) stores 24 again.
    storeFontSize(preferences, std::min(Theme::editorFontSize(preferences) + 1, kMaximum));
}

void FontSizeCommands::decrease(Preferences& preferences) {
    // At 12.5, max(11.5, 12) stores 12, so the last step down can be shorter than a point.
    storeFontSize(preferences, std::max(Theme::editorFontSize(preferences) - 1, kMinimum));
}

}  // namespace ombrel
