// The global shortcuts where the desktop offers no key grabs (Wayland sessions, the offscreen platform): an
// application-wide event filter, so the chords work while any window of the app is active, whether or not it is
// the main window. A QShortcut would not do: the app often has no window of its own open, and an application
// shortcut on a widget that is never shown does not fire. The press of the exact chord arms it, the release of
// its key fires; auto-repeat presses are ignored, and nothing is taken while a modal dialog is open.
#pragma once

#include "app/platform/GlobalShortcutBackend.h"

#include <QSet>

#include <optional>

namespace ombrel {

class InAppShortcutBackend final : public GlobalShortcutBackend {
    Q_OBJECT
public:
    explicit InAppShortcutBackend(QObject* parent = nullptr);
    ~InAppShortcutBackend() override;

    Grab grab(QKeyCombination chord) override;
    void release(QKeyCombination chord) override;
    bool isSystemWide() const override { return false; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSet<QKeyCombination> grabbed_;
    std::optional<QKeyCombination> armed_;
};

}  // namespace ombrel
