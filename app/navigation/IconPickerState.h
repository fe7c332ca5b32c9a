// The folder icon and colour picker's state: the chosen symbol and the chosen palette colour, each optional
// (none: the default folder icon, no colour). A change signal fires only when a value really changes.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace ombrel {

class IconPickerState final : public QObject {
    Q_OBJECT
public:
    IconPickerState(std::optional<QString> icon, std::optional<QString> color, QObject* parent = nullptr)
        : QObject(parent), selectedIcon_(std::move(icon)), selectedColor_(std::move(color)) {}

    const std::optional<QString>& selectedIcon() const { return selectedIcon_; }
    const std::optional<QString>& selectedColor() const { return selectedColor_; }
    void setSelectedIcon(const std::optional<QString>& icon);
    void setSelectedColor(const std::optional<QString>& color);

signals:
    void selectedIconChanged();
    void selectedColorChanged();

private:
    std::optional<QString> selectedIcon_;
    std::optional<QString> selectedColor_;
};

}  // namespace ombrel
