/*
 * Watches the key events of the whole application and reports a grabbed chord when its key comes
 * up. A matching press stores the chord in armed_, and the release of that key clears it and emits
 * keyReleased().
 */
#include "app/platform/InAppShortcutBackend.h"

#include <QApplication>
#include <QKeyEvent>

namespace ombrel {

InAppShortcutBackend::InAppShortcutBackend(QObject* parent) : GlobalShortcutBackend(parent) {
    qApp->installEventFilter(this);
}

InAppShortcutBackend::~InAppShortcutBackend() {
    if (qApp) qApp->removeEventFilter(this);
}

GlobalShortcutBackend::Grab InAppShortcutBackend::grab(QKeyCombination chord) {
    grabbed_.insert(normalized(chord));
    return Grab::ok;
}

void InAppShortcutBackend::release(QKeyCombination chord) {
    grabbed_.remove(normalized(chord));
    // Without this, a chord released between its press and its key-up would still fire.
    if (armed_ == normalized(chord)) armed_.reset();
}

bool InAppShortcutBackend::eventFilter(QObject*, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::KeyRelease) {
        // Only the key is compared, as the modifiers may come up first: for Ctrl+Alt+N, letting go
        // of Ctrl before N still fires.
        if (!armed_ || key->key() != armed_->key() || key->isAutoRepeat()) return false;
        const QKeyCombination fired = *armed_;
        armed_.reset();
        emit keyReleased(fired);
        return true;
    }
    if (QApplication::activeModalWidget() || isRecording()) return false;
    const QKeyCombination chord = normalized(QKeyCombination(key->modifiers(), Qt::Key(key->key())));
    if (!grabbed_.contains(chord)) return false;
    // Accepting a ShortcutOverride makes Qt deliver the key as a normal KeyPress instead of
    // triggering a shortcut; that KeyPress then arms the chord.
    key->accept();
    if (type == QEvent::KeyPress && !key->isAutoRepeat()) armed_ = chord;
    return true;
}

}  // namespace ombrel
