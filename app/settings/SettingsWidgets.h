// Small pieces the settings window, the onboarding sheet and the welcome screen share: labels in the theme's
// text levels, symbols, rounded panels and the option cards of the first-run screens.
#pragma once

#include "app/ui/Theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>

namespace ombrel {

// A colour worked out each time it is used, so that what holds it follows a change of appearance.
using ThemedColor = std::function<QColor()>;
// A theme colour, or a text level, with its opacity replaced by `alpha` (a level keeps its own when none is given).
ThemedColor themed(Theme::Color name, double alpha = 1);
ThemedColor themed(Theme::TextLevel level, std::optional<double> alpha = std::nullopt);

// A label in the system font of `pixelSize`, coloured by `level`, following the appearance.
QLabel* makeLabel(const QString& text, int pixelSize, Theme::TextLevel level = Theme::TextLevel::primary,
                  QFont::Weight weight = QFont::Normal, QWidget* parent = nullptr);
void setLabelColor(QLabel* label, const QColor& color);
void setLabelColor(QLabel* label, ThemedColor color);
// A symbol of the symbol table at `pixelSize`, in `color`, centred in a box `boxWidth` wide (0: its own size).
QLabel* makeSymbol(const QString& name, int pixelSize, const QColor& color, int boxWidth = 0, QWidget* parent = nullptr);
QLabel* makeSymbol(const QString& name, int pixelSize, ThemedColor color, int boxWidth = 0, QWidget* parent = nullptr);
// A button in the accent colour: the prominent action.
void makeProminent(QAbstractButton* button);

// A rounded rectangle with a fill and a 1 px border, holding a layout.
class RoundedPanel : public QWidget {
public:
    RoundedPanel(QColor fill, QColor border, int radius, QWidget* parent = nullptr);
    RoundedPanel(ThemedColor fill, ThemedColor border, int radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemedColor fill_;
    ThemedColor border_;
    int radius_;
};

// A whole-card button: the symbol, then the title over the subtitle, in a rounded rectangle (radius 8, 1 px
// border). The recommended card is tinted with the accent.
class OptionCard final : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        int padding = 12;
        double fillAlpha = 0.03;  // of the primary colour, for the other cards
    };
    OptionCard(const QString& symbol, const QString& title, const QString& subtitle, bool recommended, Look look,
               QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }
    bool isRecommended() const { return recommended_; }
    // The card a default button stands for: outlined in the accent, as when it has the keyboard.
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void focused();

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QRect textRect(int width, bool subtitle) const;

    QString symbol_;
    QString title_;
    QString subtitle_;
    bool recommended_;
    bool highlighted_ = false;
    Look look_;
};

}  // namespace ombrel
