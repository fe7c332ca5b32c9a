/*
 * Stores the picker's icon and colour, each before its signal goes out, so a connected slot reads
 * the new value.
 */
#include "app/navigation/IconPickerState.h"

namespace ombrel {

void IconPickerState::setSelectedIcon(const std::optional<QString>& icon) {
    if (icon == selectedIcon_) return;
    selectedIcon_ = icon;
    emit selectedIconChanged();
}

void IconPickerState::setSelectedColor(const std::optional<QString>& color) {
    if (color == selectedColor_) return;
    selectedColor_ = color;
    emit selectedColorChanged();
}

}  // namespace ombrel
