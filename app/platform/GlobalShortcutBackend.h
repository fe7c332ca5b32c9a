// Where the global shortcuts come from: one backend per process, picked by the platform Qt runs on. A backend
// grabs chords (a key with Ctrl, Alt, Shift and Meta) and reports the release of a grabbed chord's key once per
// press. Main thread only.
#pragma once

#include <QKeyCombination>
#include <QObject>
#include <QString>

#include <memory>

namespace ombrel {

class GlobalShortcutBackend : public QObject {
    Q_OBJECT
public:
    explicit GlobalShortcutBackend(QObject* parent = nullptr) : QObject(parent) {}

    enum class Grab { ok, taken, unavailable };
    enum class Kind { x11, inApp };

    // Which backend serves a platform, and whether its grabs see keys while another program has focus.
    struct Choice {
        Kind kind;
        bool systemWide;
        friend bool operator==(const Choice&, const Choice&) = default;
    };
    // X11 key grabs on "xcb"; inside a Wayland session they only see keys while an X11 window has focus.
    // Every other platform gets the in-app filter.
    static Choice choose(const QString& platformName, bool waylandSession);
    // The backend for the running application (QGuiApplication::platformName(), WAYLAND_DISPLAY).
    static std::unique_ptr<GlobalShortcutBackend> create();

    // Ctrl, Alt, Shift and Meta of `chord`; the keypad and group flags go.
    static QKeyCombination normalized(QKeyCombination chord);
    // A shortcut field of the app has the focus: its keys are recorded there, never taken as shortcuts.
    static bool isRecording();

    // ok once the chord reaches keyReleased; taken when another program holds it; unavailable when this
    // backend cannot grab that key.
    virtual Grab grab(QKeyCombination chord) = 0;
    virtual void release(QKeyCombination chord) = 0;
    virtual bool isSystemWide() const = 0;

signals:
    // The key of a grabbed chord went up after a press of the whole chord.
    void keyReleased(QKeyCombination chord);
};

}  // namespace ombrel
