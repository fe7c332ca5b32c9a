// The app's named global shortcuts: each name has a default binding, the user's own binding kept in the
// preferences ("shortcut.<name>" holds the portable text, e.g. "Ctrl+Alt+N"; "" means cleared; a missing key means
// the default), one key-up handler, and a grab in the backend while it is bound. Handlers are always called
// later on the main thread, never inside the key event. Main thread only.
#pragma once

#include "app/platform/GlobalShortcutBackend.h"

#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

class Preferences;

class GlobalShortcuts final : public QObject {
    Q_OBJECT
public:
    // The two names of the app.
    static constexpr const char* kNewScratchpad = "newScratchpad";
    static constexpr const char* kAskOmbrel = "askOmbrel";
    // Their defaults: Ctrl+Shift+E is the editor's "Document Commands...", so Ask takes Ctrl+Alt+E.
    static QKeySequence defaultBinding(const QString& name);
    // The preference that keeps a name's binding; none for a name that is never stored.
    static std::optional<QString> preferenceKey(const QString& name);

    // The note-line texts of the recorder; %1 is the chord as the desktop writes it.
    static constexpr const char* kNeedsModifierNote = "%1 can't be a global shortcut: add Ctrl, Alt or Super.";
    static constexpr const char* kAppShortcutNote = "%1 is already a shortcut in Ombrel.";
    static constexpr const char* kTakenNote = "%1 is used by another application.";
    static constexpr const char* kUnavailableNote = "%1 can't be a global shortcut.";
    static constexpr const char* kSessionHint =
        "Global shortcuts aren't available in this session. Bind desktop shortcuts to \"ombrel --new-scratchpad\" "
        "and \"ombrel --ask\".";

    enum class SetResult { ok, taken, refused };
    enum class State { undefined, active, cleared, taken, unavailable };

    GlobalShortcuts(Preferences& preferences, std::unique_ptr<GlobalShortcutBackend> backend, QObject* parent = nullptr);
    ~GlobalShortcuts() override;

    // Defines `name` and grabs its stored binding (or the default). A name is defined once.
    void define(const QString& name, const QKeySequence& defaultBinding);
    // The one handler of `name`; a later registration replaces it.
    void onKeyUp(const QString& name, std::function<void()> handler);
    // None when the user cleared it (or the name is unknown).
    std::optional<QKeySequence> binding(const QString& name) const;
    // The binding's key as the desktop writes it ("N"), and its Ctrl, Alt, Shift and Meta; empty and none
    // without a binding.
    QString keyText(const QString& name) const;
    Qt::KeyboardModifiers modifiers(const QString& name) const;
    // What a menu item shows for `name`: the binding's key with those modifiers; none without a binding or key text.
    std::optional<QKeySequence> keyEquivalent(const QString& name) const;
    // Binds `name` to the first chord of `binding`, or clears it with none. A refused or taken chord changes
    // nothing; `note` then says why.
    SetResult setBinding(const QString& name, const std::optional<QKeySequence>& binding, QString* note = nullptr);
    State state(const QString& name) const;
    // False for the in-app fallback and for X11 grabs inside a Wayland session.
    bool isSystemWide() const;
    // What the command-line requests call: the same queued handler call a key-up makes.
    void activate(const QString& name);

    // The app's own chords (menus, the key router): they are refused as global shortcuts.
    void setAppChordCheck(std::function<bool(QKeyCombination)> check) { appChordCheck_ = std::move(check); }

    GlobalShortcutBackend& backend() const { return *backend_; }

signals:
    void bindingChanged(const QString& name);

private:
    struct Entry {
        QKeySequence defaultBinding;
        std::optional<QKeySequence> binding;
        State state = State::cleared;
        std::function<void()> handler;
    };
    std::optional<QKeySequence> storedBinding(const QString& name, const QKeySequence& defaultBinding) const;
    State grab(const std::optional<QKeySequence>& binding);
    void keyReleased(QKeyCombination chord);

    Preferences& preferences_;
    std::unique_ptr<GlobalShortcutBackend> backend_;
    QHash<QString, Entry> entries_;
    std::function<bool(QKeyCombination)> appChordCheck_;
};

}  // namespace ombrel
