// The look of the document toolbar's controls: the 28 x 28 icon button with its hover, press and active
// fills, and the capsule picker whose selection capsule slides from segment to segment.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>

class QVariantAnimation;

namespace ombrel {

struct ParvaneToolbarButtonStyle {
    static constexpr int kSize = 28;
    static constexpr double kCornerRadius = 6;

    // `hoverProgress` runs from 0 to 1 while the hover fill fades in.
    static QColor background(bool isActive, double hoverProgress, bool pressed, bool dark, QColor primary, QColor accent);
    static QColor foreground(bool isActive, bool hovering, QColor primary, QColor secondary, QColor accent);
};

// An icon button drawn in that style; its icon is a symbol of the symbol table, in the style's foreground colour.
class ParvaneToolbarButton final : public QAbstractButton {
    Q_OBJECT
public:
    ParvaneToolbarButton(const QString& symbol, const QString& toolTip, QWidget* parent = nullptr);

    bool isActive() const { return active_; }
    void setActive(bool active);
    bool isHovering() const { return hovering_; }
    QColor currentBackground() const;
    QSize sizeHint() const override { return {ParvaneToolbarButtonStyle::kSize, ParvaneToolbarButtonStyle::kSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void setHovering(bool hovering);

    QString symbol_;
    bool active_ = false;
    bool hovering_ = false;
    double hoverProgress_ = 0;
    QVariantAnimation* hoverAnimation_;
};

// A capsule picker of a few values, each an icon and a label. It keeps no selection of its own beyond what
// its owner sets; a click reports the chosen value, also when it is already selected.
class ParvaneSegmentedControl final : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString value;   // unique within the control
        QString symbol;  // a name of the symbol table
        QString label;
    };

    ParvaneSegmentedControl(QList<Item> items, QWidget* parent = nullptr);

    QString selection() const { return selection_; }
    void setSelection(const QString& value);
    // Where the selection capsule is drawn now (it springs to the selected segment).
    QRectF capsuleRect() const { return capsule_; }
    QRect segmentRect(int index) const;
    QSize sizeHint() const override;

signals:
    void segmentChosen(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int segmentWidth(int index) const;
    int indexOf(const QString& value) const;

    QList<Item> items_;
    QString selection_;
    QRectF capsule_;
    QVariantAnimation* slide_;
};

}  // namespace ombrel
