// One entry of the outline panel: the heading's title on one line, cut with an ellipsis at the end, indented by
// its level, over a rounded highlight that fades in while the pointer is over the row, and ringed while it is the
// row the keyboard is on. The whole row answers a click; it keeps no selection.
#pragma once

#include "app/ui/DocumentAreaStates.h"

#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace ombrel {

class HeadingRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIndentPerLevel = 14;
    static constexpr int kLeadingMargin = 12;
    static constexpr int kTrailingMargin = 8;
    static constexpr int kVerticalMargin = 5;
    static constexpr int kHighlightInset = 4;
    static constexpr qreal kHighlightRadius = 6;

    HeadingRow(HeadingItem heading, std::function<void()> onTap, QWidget* parent = nullptr);

    const HeadingItem& heading() const { return heading_; }
    // Where the title is drawn, and the text drawn there (elided to fit).
    QRect textRect() const;
    QString displayedText() const;
    // 0 without the pointer over the row, 1 with it; in between while fading.
    qreal hoverAmount() const { return hover_; }
    // Whether the ring of the keyboard's row is drawn.
    void setKeyboardRing(bool on);
    bool hasKeyboardRing() const { return keyboardRing_; }

    // Level 1 13 px semibold, level 2 12 px medium, the others 12 px regular.
    static QFont titleFont(qint64 level);
    static int leadingMargin(qint64 level);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void fadeTo(qreal target);

    HeadingItem heading_;
    std::function<void()> onTap_;
    QVariantAnimation fade_;
    qreal hover_ = 0;
    bool pressed_ = false;
    bool keyboardRing_ = false;
};

}  // namespace ombrel
