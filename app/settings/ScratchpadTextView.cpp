/*
 * Catches the save chord in two steps. event accepts it as a shortcut override, which makes Qt
 * deliver it as an ordinary key press instead of firing a shortcut, and keyPressEvent then runs
 * onSave.
 */
#include "app/settings/ScratchpadTextView.h"

#include <QKeyEvent>

namespace ombrel {

ScratchpadTextView::ScratchpadTextView(Preferences& preferences, std::shared_ptr<SpellChecker> spellChecker, QWidget* parent)
    : PersistentTextCheckingTextView(preferences, std::move(spellChecker), parent) {}

bool ScratchpadTextView::isSaveChord(int key, Qt::KeyboardModifiers modifiers) {
    // Other flags, such as the keypad's, are masked out so that they cannot spoil the exact
    // comparison below, which turns away Ctrl+Shift+S.
    const Qt::KeyboardModifiers relevant =
        modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    return key == Qt::Key_S && (relevant == Qt::ControlModifier || relevant == (Qt::ControlModifier | Qt::AltModifier));
}

bool ScratchpadTextView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isSaveChord(key->key(), key->modifiers())) {
            key->accept();
            return true;
        }
    }
    return PersistentTextCheckingTextView::event(event);
}

void ScratchpadTextView::keyPressEvent(QKeyEvent* event) {
    if (isSaveChord(event->key(), event->modifiers())) {
        event->accept();
        if (onSave) onSave();
        return;
    }
    PersistentTextCheckingTextView::keyPressEvent(event);
}

}  // namespace ombrel
