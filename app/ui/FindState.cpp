/*
 * Holds what the find bar and the views exchange, storing each changed value before its signal
 * goes out so that a slot reading back sees the new one, and passes the bar's steps to the active
 * view's callback.
 */
#include "app/ui/FindState.h"

namespace ombrel {

void FindState::setVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    emit visibilityChanged();
}

void FindState::setQuery(const QString& query) {
    if (query_ == query) return;
    query_ = query;
    emit queryChanged(query_);
}

void FindState::setMatchCount(qint64 count) {
    if (matchCount_ == count) return;
    matchCount_ = count;
    emit matchCountChanged();
}

void FindState::setCurrentIndex(qint64 index) {
    if (currentIndex_ == index) return;
    currentIndex_ = index;
    emit currentIndexChanged();
}

// Has no equality check, so asking twice in a row emits twice.
void FindState::requestFocus() {
    focusRequest_ = QUuid::createUuid();
    emit focusRequested();
}

void FindState::show() {
    setVisible(true);
    requestFocus();
}

// Every mode but preview uses the editor's action.
void FindState::next() {
    const auto& action = activeMode == ViewMode::preview ? previewNavigateToNext : editorNavigateToNext;
    if (action) action();
}

void FindState::previous() {
    const auto& action =
        activeMode == ViewMode::preview ? previewNavigateToPrevious : editorNavigateToPrevious;
    if (action) action();
}

}  // namespace ombrel
