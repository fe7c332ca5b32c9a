// The rules of the X11 key grabs, apart from the connection so that they run without a display: which keysym a
// key has, which modifier bits a chord needs, which (keycode, mask) pairs one chord grabs, and the state machine
// that turns the grabbed key events into one firing per press. Measured under Xvfb: the key of a chord often
// goes up after its modifiers (press N with Ctrl+Alt, release Ctrl, release Alt, release N with no modifier), so
// a release matches by keycode alone after a press that matched the modifiers; and a held chord repeats as
// release/press pairs with one server time each, which are auto-repeat and must not fire.
#pragma once

#include <QKeyCombination>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ombrel::x11 {

constexpr std::uint16_t kShiftMask = 0x01;
constexpr std::uint16_t kLockMask = 0x02;
constexpr std::uint16_t kControlMask = 0x04;
constexpr std::uint16_t kMod1Mask = 0x08;
constexpr std::uint16_t kMod4Mask = 0x40;
constexpr std::uint32_t kNumLockKeysym = 0xff7f;

// The keysym of a Qt key: letters (their lower-case keysym), digits, F1-F24 and a few named keys. None for keys
// outside that table, which cannot be grabbed.
std::optional<std::uint32_t> keysymFor(Qt::Key key);
// Shift, Control, Mod1 (Alt) and Mod4 (Super) for the chord's modifiers.
std::uint16_t modifierMask(Qt::KeyboardModifiers modifiers);

// The modifier bit whose keycodes include one of `numLockKeycodes`, in a modifier mapping of eight rows of
// `keycodesPerModifier` keycodes (Shift, Lock, Control, Mod1 ... Mod5); 0 when NumLock is on no modifier.
std::uint16_t numLockMask(std::span<const std::uint8_t> modifierMap, int keycodesPerModifier,
                          std::span<const std::uint8_t> numLockKeycodes);

struct GrabKey {
    std::uint8_t keycode;
    std::uint16_t mask;
    friend bool operator==(const GrabKey&, const GrabKey&) = default;
};
// Four grabs per keycode (plain, +Lock, +NumLock, +both), so the chord fires in every lock state.
std::vector<GrabKey> grabSet(std::span<const std::uint8_t> keycodes, std::uint16_t mask, std::uint16_t numLock);

// One key event as the server reported it.
struct KeyRecord {
    enum class Type { press, release } type;
    std::uint8_t keycode;
    std::uint16_t state;
    std::uint32_t time;
};

class KeyEventMachine {
public:
    struct Chord {
        QKeyCombination chord;
        std::vector<std::uint8_t> keycodes;
        std::uint16_t mask;
    };
    void setChords(std::vector<Chord> chords, std::uint16_t numLock);

    // Takes one event; true when it is a grabbed chord's (the caller consumes it): a press with the chord's
    // modifiers, the release after it, an auto-repeat press. The same key typed otherwise belongs to the focused
    // window. A release that may end a press waits in `hasPending()` until settle().
    bool feed(const KeyRecord& record);
    bool hasPending() const { return !pending_.empty(); }
    // Once the events already queued are handled: the chords whose key really went up, in order.
    std::vector<QKeyCombination> settle();

private:
    const Chord* chordForKeycode(std::uint8_t keycode) const;

    struct Armed {
        std::uint8_t keycode;
        QKeyCombination chord;
    };
    struct Pending {
        std::uint8_t keycode;
        std::uint32_t time;
        QKeyCombination chord;
    };
    std::vector<Chord> chords_;
    std::uint16_t numLock_ = 0;
    std::vector<Armed> armed_;
    std::vector<Pending> pending_;
};

}  // namespace ombrel::x11
