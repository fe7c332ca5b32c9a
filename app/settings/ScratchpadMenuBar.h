// The tray icon's menu: new scratchpads, one item per open scratchpad, the document window's main commands,
// settings and quit. It is built from the manager's list and the "newScratchpad" binding, and built again
// again (on the next turn of the event loop) whenever either changes. The shortcuts on its items are shown, never taken: a menu that is never shown as a
// window does not fire them, so the main window keeps its own. "New Document", "Show Workspace" and "Open
// Document" run a moment after the click (0.1 s, then 0.05 s), once the menu has closed.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QMenu;

namespace ombrel {

class GlobalShortcuts;
class ScratchpadManager;

class ScratchpadMenuBar final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kNewScratchpad = "New Scratchpad";
    static constexpr const char* kCloseAll = "Close All Scratchpads";
    static constexpr const char* kNewDocument = "New Document";
    static constexpr const char* kShowWorkspace = "Show Workspace";
    static constexpr const char* kOpenDocument = "Open Document";
    static constexpr const char* kSettings = "Settings\u2026";
    static constexpr const char* kQuit = "Quit Ombrel";
    static constexpr int kDeferMs = 100;
    static constexpr int kActivateThenRunMs = 50;

    // What the items outside the scratchpads do; a missing one leaves its item disabled.
    struct Actions {
        std::function<void()> newDocument;
        std::function<void()> showWorkspace;
        std::function<void()> openDocument;
        std::function<void()> quit;
    };

    ScratchpadMenuBar(ScratchpadManager& manager, GlobalShortcuts& shortcuts, Actions actions, QObject* parent = nullptr);
    ~ScratchpadMenuBar() override;

    QMenu* menu() const { return menu_.get(); }
    // Until the settings window exists "Settings…" stays disabled; once it is available its item asks for it.
    void setSettingsAvailable(bool available);
    void rebuild();

signals:
    void settingsRequested();

private:
    // Runs `action` after the click's delay and the activation step.
    void deferred(const std::function<void()>& action);

    ScratchpadManager& manager_;
    GlobalShortcuts& shortcuts_;
    Actions actions_;
    std::unique_ptr<QMenu> menu_;
    QTimer rebuildSoon_;
    bool settingsAvailable_ = false;
};

}  // namespace ombrel
