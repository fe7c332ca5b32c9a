// The folder icon and colour picker: a popup 260 px wide beside a sidebar row, with a row of colour swatches
// ("No color" and the eight folder tints) over a grid of 25 folder symbols, and "Reset All" while anything is
// chosen. A click sets the state first and then hands the choice on, at once; the popup stays open until the
// user clicks elsewhere, and says so with closed().
#pragma once

#include "app/navigation/IconPickerState.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <span>

namespace ombrel {

class IconPickerView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 260;
    static constexpr int kColorColumnWidth = 22;
    static constexpr int kIconColumnWidth = 36;
    static constexpr int kGridSpacing = 6;
    static constexpr int kSwatchSize = 18;
    static constexpr int kIconFrame = 30;
    static constexpr int kIconSize = 14;
    static constexpr int kIconColumns = 5;
    // The symbol of the default icon: choosing it stores no icon.
    static constexpr const char* kDefaultSymbol = "folder";

    struct IconChoice {
        const char* symbol;
        const char* label;  // the cell's help text
    };
    // The 25 symbols in the order they show.
    static std::span<const IconChoice> iconChoices();

    using Callback = std::function<void(const std::optional<QString>&)>;

    // The view keeps `state` (it becomes the state's parent).
    IconPickerView(IconPickerState* state, Callback onSelectIcon, Callback onSelectColor, QWidget* parent = nullptr);

    IconPickerState& state() const { return *state_; }

    // Shows the popup with its left edge at the right edge of `row` (global coordinates), vertically on the row,
    // kept on the row's screen.
    void showBeside(const QRect& row);

    // The cells, by what they choose: a palette name or none ("No color"); a symbol name.
    QAbstractButton* colorCell(const std::optional<QString>& name) const;
    QAbstractButton* iconCell(const QString& symbol) const;
    QAbstractButton* resetButton() const { return reset_; }
    // What the cells show now: the swatch carrying the checkmark (none: "No color"; no swatch: nothing carries
    // it), the highlighted icon cell, and the colour the symbols are drawn in.
    std::optional<std::optional<QString>> checkedColorCell() const;
    std::optional<QString> highlightedIcon() const;
    QColor symbolColor() const;

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void chooseIcon(const QString& symbol);
    void chooseColor(const std::optional<QString>& name);
    void resetAll();
    void stateChanged();

    IconPickerState* state_;
    Callback onSelectIcon_;
    Callback onSelectColor_;
    QWidget* resetSection_ = nullptr;
    QAbstractButton* reset_ = nullptr;
};

}  // namespace ombrel
