// A global-shortcut backend for tests: records its grabs, refuses the chords marked as taken or unavailable, and
// press() reports the key-up of a grabbed chord as the real backends do.
#pragma once

#include "app/platform/GlobalShortcutBackend.h"

#include <QList>
#include <QSet>

namespace ombrel::test {

class FakeGlobalShortcutBackend final : public GlobalShortcutBackend {
public:
    QSet<QKeyCombination> grabbed;
    QSet<QKeyCombination> taken;
    QSet<QKeyCombination> unavailable;
    QList<QKeyCombination> releases;
    bool systemWide = true;

    Grab grab(QKeyCombination chord) override {
        chord = normalized(chord);
        if (taken.contains(chord)) return Grab::taken;
        if (unavailable.contains(chord)) return Grab::unavailable;
        grabbed.insert(chord);
        return Grab::ok;
    }
    void release(QKeyCombination chord) override {
        releases << normalized(chord);
        grabbed.remove(normalized(chord));
    }
    bool isSystemWide() const override { return systemWide; }

    // The chord's key went up after a press of the whole chord; nothing when it is not grabbed.
    void press(QKeyCombination chord) {
        if (grabbed.contains(normalized(chord))) emit keyReleased(normalized(chord));
    }
};

}  // namespace ombrel::test
