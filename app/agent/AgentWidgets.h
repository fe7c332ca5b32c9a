// The small painted pieces the agent panel is built from. Their colours are functions read at paint time (or
// again when the app's appearance changes), so a switch between light and dark reaches every one of them.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>

namespace ombrel {

using ColorRole = std::function<QColor()>;

// The panel's colours, named by role: the text levels and the accent of the theme, the system orange.
namespace agentColors {
QColor primary(double alpha = 1);
QColor secondary(double alpha = 1);
QColor tertiary(double alpha = 1);
QColor accent(double alpha = 1);
QColor orange();
QColor panelBackground();
}  // namespace agentColors

// A plain-text label (never guessed as rich text) whose text colour follows the appearance.
class ThemedLabel final : public QLabel {
    Q_OBJECT
public:
    ThemedLabel(const QString& text, int pixelSize, QFont::Weight weight, ColorRole color, QWidget* parent = nullptr);
    void setColorRole(ColorRole color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColor();
    ColorRole color_;
};

// One line of text elided in the middle when space runs short; its full text stays its minimum-free size hint.
class ElidedLabel final : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(const QString& text, int pixelSize, QFont::Weight weight, ColorRole color, QWidget* parent = nullptr);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    ColorRole color_;
};

// A symbol of the app's symbol table, `pixelSize` high, in a colour role.
class SymbolGlyph final : public QWidget {
    Q_OBJECT
public:
    SymbolGlyph(const QString& symbol, int pixelSize, ColorRole color, QWidget* parent = nullptr);
    QString symbol() const { return symbol_; }
    void setColorRole(ColorRole color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    int pixelSize_;
    ColorRole color_;
};

// The four-pointed star of the panel's header: four curved points, drawn, in the accent colour.
class FourPointedStar final : public QWidget {
    Q_OBJECT
public:
    explicit FourPointedStar(int pixelSize, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int pixelSize_;
};

// A horizontal hairline in primary at `alpha`.
class Divider final : public QWidget {
    Q_OBJECT
public:
    explicit Divider(double alpha, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double alpha_;
};

// A widget that emits `clicked` for a left press and release inside it, while clickable and enabled.
class ClickableWidget : public QWidget {
    Q_OBJECT
public:
    explicit ClickableWidget(bool clickable, QWidget* parent = nullptr);
    void setClickable(bool clickable);

signals:
    void clicked();

protected:
    bool isPressed() const { return pressed_; }
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool clickable_;
    bool pressed_ = false;
};

// A rounded rectangle behind its children (filled and optionally stroked 1 px), which may take clicks anywhere.
class RoundedFrame : public ClickableWidget {
    Q_OBJECT
public:
    RoundedFrame(double radius, ColorRole fill, ColorRole stroke = {}, QWidget* parent = nullptr);
    // A frame that grows often (a bubble a reply streams into) repaints only what a resize changes: the new area
    // and the bands of its old corners, not all of itself.
    void setRepaintsOnlyChanges();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double radius_;
    ColorRole fill_;
    ColorRole stroke_;
};

// A flat button showing one symbol, no frame.
class SymbolButton final : public ClickableWidget {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, int pixelSize, ColorRole color, QWidget* parent = nullptr);
    void setColorRole(ColorRole color);
    QString symbol() const { return symbol_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    int pixelSize_;
    ColorRole color_;
};

// Sets `role` of the widget's palette to `color` when it differs: called at paint time, so a change of appearance
// reaches widgets that keep a palette of their own.
void syncPaletteColor(QWidget* widget, QPalette::ColorRole role, const QColor& color);

// A tooltip that shows `text` literally: plain escaping alone would show "&lt;" when the text holds no tag.
QString plainToolTip(const QString& text);

}  // namespace ombrel
