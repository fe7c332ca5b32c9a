// The scratchpad's text view: the note editor's text view base (its three text-checking switches persist),
// plain text, with Ctrl+S and Ctrl+Alt+S bound to saving. Both are taken even without a save callback, so no
// other shortcut sees them; Ctrl+Shift+S is left alone. Every other chord goes on as usual.
#pragma once

#include "app/editor/PersistentTextCheckingTextView.h"

#include <functional>

namespace ombrel {

class ScratchpadTextView final : public PersistentTextCheckingTextView {
    Q_OBJECT
public:
    ScratchpadTextView(Preferences& preferences, std::shared_ptr<SpellChecker> spellChecker, QWidget* parent = nullptr);

    std::function<void()> onSave;

    // The space between the text and the view's edges.
    void setInsets(int horizontal, int vertical) { setViewportMargins(horizontal, vertical, horizontal, vertical); }

    // Ctrl+S or Ctrl+Alt+S (Shift not held).
    static bool isSaveChord(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace ombrel
