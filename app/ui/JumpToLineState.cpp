/*
 * Keeps the jump-to-line bar's text, visibility and focus requests, filling them from the editor
 * on opening and handing a checked line number back on a jump.
 */
#include "app/ui/JumpToLineState.h"

#include "app/platform/CoreConversions.h"
#include "core/editing/JumpRules.h"

#include <algorithm>

namespace ombrel {

void JumpToLineState::setVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    emit visibilityChanged();
}

// Filtering comes before the comparison: with "12" stored, "12a" filters to "12" and emits
// nothing.
void JumpToLineState::setLineText(const QString& text) {
    const QString digits = toQString(editing::JumpRules::filterLineDigits(toU16View(text)));
    if (digits == lineText_) return;
    lineText_ = digits;
    emit lineTextChanged(lineText_);
}

void JumpToLineState::requestFocus() {
    focusRequest_ = QUuid::createUuid();
    emit focusRequested();
}

void JumpToLineState::show() {
    if (editorLineInfo) {
        const auto [current, total] = editorLineInfo();
        totalLines = total;
        setLineText(QString::number(current));
    }
    setVisible(true);
    requestFocus();
}

void JumpToLineState::jump() {
    if (lineText_.isEmpty()) return;
    const std::optional<int64_t> line = editing::JumpRules::parseJumpLine(toU16View(lineText_));
    if (!line || *line < 1) return;
    // With totalLines at 120, typing 500 jumps to 120. The bar then hides even when no onJump is
    // set.
    if (onJump) onJump(std::min<qint64>(*line, totalLines));
    setVisible(false);
}

}  // namespace ombrel
