#include "app/shell/CommandMenus.h"

#include "app/platform/Preferences.h"
#include "app/shell/Theme.h"

#include <QApplication>
#include <QMetaMethod>
#include <QWidget>

#include <algorithm>

namespace ombrel {
namespace {

bool answers(const QObject& object, const char* slot) {
    const QMetaObject* meta = object.metaObject();
    const int index = meta->indexOfMethod(QMetaObject::normalizedSignature((QByteArray(slot) + "()").constData()));
    if (index < 0) return false;
    const QMetaMethod method = meta->method(index);
    return method.methodType() == QMetaMethod::Slot || method.methodType() == QMetaMethod::Method;
}

void storeFontSize(Preferences& preferences, double size) {
    preferences.setText(QString::fromLatin1(FontSizeCommands::kFontSizeKey), QString::number(size));
}

}  // namespace

bool CommandMenus::sendToFirstResponder(const char* slot) {
    for (QWidget* responder = QApplication::focusWidget(); responder; responder = responder->parentWidget()) {
        if (answers(*responder, slot)) return QMetaObject::invokeMethod(responder, slot, Qt::DirectConnection);
    }
    return false;
}

bool CommandMenus::sendToKeyWindow(const char* slot) {
    QWidget* window = QApplication::activeWindow();
    if (!window) return false;
    QList<QWidget*> candidates = window->findChildren<QWidget*>();
    candidates.prepend(window);
    for (QWidget* widget : candidates) {
        if (answers(*widget, slot)) return QMetaObject::invokeMethod(widget, slot, Qt::DirectConnection);
    }
    return false;
}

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
    storeFontSize(preferences, std::min(Theme::editorFontSize(preferences) + 1, kMaximum));
}

void FontSizeCommands::decrease(Preferences& preferences) {
    storeFontSize(preferences, std::max(Theme::editorFontSize(preferences) - 1, kMinimum));
}

}  // namespace ombrel
