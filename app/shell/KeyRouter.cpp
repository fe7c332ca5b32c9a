/*
 * Turns key events into app shortcuts and passes them to the owner's handler. The filter sees a
 * stroke first as a shortcut override and then as a key press; both take the same path through the
 * chord table and the handler's consent, and only the press performs anything. Whatever is
 * declined on the way goes on to Qt untouched, so a menu item with the same chord can still
 * answer.
 */
#include "app/shell/KeyRouter.h"

#include "app/platform/GlobalShortcutBackend.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace ombrel {

std::optional<AppShortcut> KeyRouter::shortcutFor(int key, Qt::KeyboardModifiers modifiers) {
    // Other modifier bits, such as the keyboard group switch, are masked out, and the rest is
    // compared for equality. Ctrl+Alt+Q leaves Ctrl and Alt, equals neither accepted set and gives
    // nothing.
    const Qt::KeyboardModifiers relevant =
        modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier | Qt::KeypadModifier);
    if (key == Qt::Key_F6 && relevant == Qt::NoModifier) return AppShortcut::nextPane;
    if (key == Qt::Key_F6 && relevant == Qt::ShiftModifier) return AppShortcut::previousPane;
    if (relevant == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_Q: return AppShortcut::quit;
        case Qt::Key_W: return AppShortcut::closeTab;
        case Qt::Key_L: return AppShortcut::toggleSidebar;
        case Qt::Key_1: return AppShortcut::editMode;
        case Qt::Key_2: return AppShortcut::previewMode;
        case Qt::Key_T: return AppShortcut::newTab;
        case Qt::Key_P: return AppShortcut::quickOpen;
        // The tab keys every Linux desktop app has, beside Ctrl+Shift+[ and ].
        case Qt::Key_Tab:
        case Qt::Key_PageDown: return AppShortcut::nextTab;
        case Qt::Key_PageUp: return AppShortcut::previousTab;
        default: return std::nullopt;
        }
    }
    if (relevant == (Qt::ControlModifier | Qt::ShiftModifier)) {
        switch (key) {
        case Qt::Key_Period:
        case Qt::Key_Greater: return AppShortcut::toggleHiddenFiles;
        case Qt::Key_L: return AppShortcut::jumpToLine;
        case Qt::Key_BracketLeft:
        case Qt::Key_BraceLeft:
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return AppShortcut::previousTab;
        case Qt::Key_BracketRight:
        case Qt::Key_BraceRight: return AppShortcut::nextTab;
        case Qt::Key_O: return AppShortcut::toggleOutline;
        case Qt::Key_B: return AppShortcut::toggleBacklinks;
        case Qt::Key_F: return AppShortcut::quickOpen;
        case Qt::Key_A: return AppShortcut::toggleAgentPanel;
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

// The handler is kept by reference and must outlive the router.
KeyRouter::KeyRouter(ShortcutHandler& handler, QObject* parent) : QObject(parent), handler_(handler) {}

bool KeyRouter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    // A shortcut field that records takes every key, the app's own chords too (it refuses those itself).
    if (QApplication::activeModalWidget() || GlobalShortcutBackend::isRecording()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const std::optional<AppShortcut> shortcut = shortcutFor(key->key(), key->modifiers());
    if (!shortcut) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // An application filter also sees events bound for a QWindow, which is no widget; the active
    // window stands in then, and may be null.
    QWidget* window = widget ? widget->window() : QApplication::activeWindow();
    if (!handler_.acceptsShortcut(*shortcut, window)) return false;
    // Accepting the override makes Qt deliver the stroke as a key press instead of matching it
    // against shortcuts.
    key->accept();
    if (type == QEvent::KeyPress) handler_.performShortcut(*shortcut, window);
    return true;
}

}  // namespace ombrel
