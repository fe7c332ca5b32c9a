#include "app/ui/DocumentAreaStates.h"

#include "app/platform/Preferences.h"

#include <utility>

namespace ombrel {

StoredVisibility::StoredVisibility(std::shared_ptr<Preferences> preferences, QString key)
    : preferences_(std::move(preferences)), key_(std::move(key)), visible_(preferences_->boolValue(key_)) {}

void StoredVisibility::setVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    preferences_->setBool(key_, visible);
    emit visibilityChanged();
}

}  // namespace ombrel
