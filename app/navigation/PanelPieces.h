// Small painted pieces the backlinks panel and the Auto-Link window share: the inset divider, the count badge,
// one-line elided texts and the drawn disclosure arrow.
#pragma once

#include <QFont>
#include <QListView>
#include <QWidget>

namespace ombrel::panel {

// The primary text colour at that opacity (0 to 1).
QColor primaryAt(double alpha);

// A 1 px line inset 12 px on both sides: primary at 10 % in the dark appearance, 6 % in the light one.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A number on a capsule of primary at 8 %.
class CountBadge final : public QWidget {
public:
    CountBadge(QFont font, QColor (*textColor)(), int paddingX, int paddingY, QWidget* parent = nullptr);
    void setCount(qint64 count);
    qint64 count() const { return count_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont font_;
    QColor (*textColor_)();
    int paddingX_;
    int paddingY_;
    qint64 count_ = 0;
};

// One line of plain text, elided at the tail, whose colour is looked up at every paint so that it follows a
// change of appearance.
class TextLine final : public QWidget {
public:
    TextLine(QString text, QFont font, QColor (*color)(), Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter,
             QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    QFont font_;
    QColor (*color_)();
    Qt::Alignment alignment_;
};

// A list of painted rows without selection or frame that tracks the hovered row itself (alike offscreen and on
// every platform) and hands each left click, on release, to rowClicked.
class HoverList : public QListView {
public:
    explicit HoverList(QWidget* parent);
    int hoveredRow() const { return hovered_; }
    void setHoveredRow(int row);

protected:
    virtual void rowClicked(const QModelIndex& index, const QPoint& point) = 0;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent*) override { setHoveredRow(-1); }
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int hovered_ = -1;
};

// Colour functions for TextLine and CountBadge.
QColor primaryText();
QColor secondaryText();
QColor tertiaryText();

// `text` on one line from the rect's left edge, elided at the tail, as plain text.
void drawElided(QPainter& painter, const QRect& rect, const QFont& font, const QColor& color, const QString& text,
                Qt::Alignment vertical = Qt::AlignVCenter);
// A right-pointing (closed) or down-pointing (open) triangle centred in `box`.
void drawDisclosure(QPainter& painter, const QRectF& box, bool open, const QColor& color);
// The line height of `font` in whole pixels.
int lineHeight(const QFont& font);

}  // namespace ombrel::panel
