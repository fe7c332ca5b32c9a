// Global shortcuts on X11: passive key grabs on the root window, so a chord reaches the app whichever program
// has focus. The grabbed key events arrive through a native event filter and go through the rules of
// X11KeyRules; a release is decided only once the events already queued are handled, so the press that follows
// an auto-repeat release can cancel it. Only when Qt runs on "xcb".
#pragma once

#include "app/platform/GlobalShortcutBackend.h"
#include "app/platform/X11KeyRules.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QTimer>

struct xcb_connection_t;
struct _XCBKeySymbols;

namespace ombrel {

class X11KeyGrabBackend final : public GlobalShortcutBackend, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // How long a release waits for the press of an auto-repeat pair.
    static constexpr int kReleaseSettleMs = 20;

    // `systemWide` is false inside a Wayland session, where the grabs only see keys of X11 windows.
    explicit X11KeyGrabBackend(bool systemWide, QObject* parent = nullptr);
    ~X11KeyGrabBackend() override;

    // False when Qt is not connected to an X server.
    bool isConnected() const { return connection_ != nullptr; }

    Grab grab(QKeyCombination chord) override;
    void release(QKeyCombination chord) override;
    bool isSystemWide() const override { return systemWide_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grabbed {
        std::vector<std::uint8_t> keycodes;
        std::vector<x11::GrabKey> keys;
    };
    std::vector<std::uint8_t> keycodesFor(std::uint32_t keysym) const;
    void readNumLockMask();
    // Grabs every key of `keys`; on a failure releases those already taken. The X error code, 0 on success.
    int grabAll(const std::vector<x11::GrabKey>& keys);
    void ungrabAll(const std::vector<x11::GrabKey>& keys);
    Grab grabChord(QKeyCombination chord, Grabbed& grabbed);
    void updateMachine();
    void regrabAfterMappingChange();

    bool systemWide_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    _XCBKeySymbols* symbols_ = nullptr;
    std::uint16_t numLock_ = 0;
    QHash<QKeyCombination, Grabbed> grabbed_;
    x11::KeyEventMachine machine_;
    QTimer settle_;
};

}  // namespace ombrel
