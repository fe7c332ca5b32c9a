// The app's own shortcuts, taken before any widget or menu sees the key: an application event filter accepts
// the shortcut-override of a chord it will act on (so no menu shortcut fires) and acts on the key press. Only
// Ctrl alone or Ctrl+Shift count, and the desktop's pane keys, F6 alone or with Shift: any further modifier (Alt,
// Meta, keypad) lets the key through, and nothing is taken while a modal dialog is open, so a review can never start inside another, nor while a shortcut field
// records.
#pragma once

#include <QObject>

#include <optional>

class QKeyEvent;
class QWidget;

namespace ombrel {

enum class AppShortcut {
    quit,               // Ctrl+Q
    closeTab,           // Ctrl+W
    toggleHiddenFiles,  // Ctrl+Shift+.
    toggleSidebar,      // Ctrl+L
    jumpToLine,         // Ctrl+Shift+L
    editMode,           // Ctrl+1
    previewMode,        // Ctrl+2
    newTab,             // Ctrl+T
    previousTab,        // Ctrl+Shift+[, Ctrl+Shift+Tab and Ctrl+PgUp
    nextTab,            // Ctrl+Shift+], Ctrl+Tab and Ctrl+PgDn
    toggleOutline,      // Ctrl+Shift+O
    toggleBacklinks,    // Ctrl+Shift+B
    quickOpen,          // Ctrl+P and Ctrl+Shift+F
    toggleAgentPanel,   // Ctrl+Shift+A
    nextPane,           // F6
    previousPane,       // Shift+F6
};

// What the router asks its owner. `window` is the window the key was typed in (none when unknown).
class ShortcutHandler {
public:
    virtual ~ShortcutHandler() = default;
    // Whether the shortcut acts (and so is consumed) in that window now.
    virtual bool acceptsShortcut(AppShortcut shortcut, QWidget* window) = 0;
    virtual void performShortcut(AppShortcut shortcut, QWidget* window) = 0;
};

class KeyRouter final : public QObject {
    Q_OBJECT
public:
    // Qt reports the shifted key with Shift held: Ctrl+Shift+. arrives as ">" and Ctrl+Shift+[ as "{" on US
    // layouts, and Ctrl+Shift+Tab as Backtab from X, so both forms are matched.
    static std::optional<AppShortcut> shortcutFor(int key, Qt::KeyboardModifiers modifiers);

    explicit KeyRouter(ShortcutHandler& handler, QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ShortcutHandler& handler_;
};

}  // namespace ombrel
