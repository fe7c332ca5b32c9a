// The text of a chat bubble: plain text, selectable with the mouse and the keyboard, wrapped to a width and as
// tall as its lines (the message list scrolls, never the bubble).
//
// A reply streams in as pieces appended to its end, so the text keeps its lines and lays out again only what an
// append can change: the last two lines and the new text, never the whole reply. The display follows at most once
// a frame, however many pieces arrive meanwhile. Layout runs in slices of a few milliseconds, each in its own turn
// of the event loop, and goes through a paragraph a window of text at a time: a long text, or a long run without
// a break opportunity (which word wrap would measure again for every line it makes), never blocks the window; the
// bubble grows as its lines come.
#pragma once

#include <QCache>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <vector>

class QTextLayout;

namespace ombrel {

class ChatBubbleText final : public QWidget {
    Q_OBJECT
public:
    // At most this long a layout slice before the event loop gets its turn.
    static constexpr int kSliceMs = 5;
    // New text waits at most this long for the display (about one frame).
    static constexpr int kFrameMs = 16;

    explicit ChatBubbleText(QWidget* parent = nullptr);
    ~ChatBubbleText() override;

    const QString& text() const { return text_; }
    void setText(const QString& text);
    // The text grows by `tail`; the lines before the last two stay as they are.
    void appendText(QStringView tail);

    // Lines wrap at `width` (at least 16); a new width lays the text out again.
    void setWrapWidth(int width);
    int wrapWidth() const { return wrapWidth_; }
    // The width the text needs: its widest line, or the whole wrap width once a paragraph wraps; at least 8.
    int fittedWidth() const;
    // The height of the lines laid out so far; while the text is laid out again for a new width, at least the
    // height it had before.
    int contentHeight() const;
    // True while text waits to be laid out.
    bool isLayoutPending() const;
    // Lays out everything that waits, now.
    void finishLayout();
    int lineCount() const { return static_cast<int>(lines_.size()); }
    // Where each line starts in the text, in order.
    std::vector<int> lineStarts() const;

    QString selectedText() const;
    // Selects the text between two positions (clamped to the text).
    void select(int anchor, int position);

public slots:
    // Also what the Edit menu's Copy and Select All reach while the bubble has the focus.
    void copy();
    void selectAll();

signals:
    // Lines were laid out: the fitted size may have changed. `appended` when they show text added by appendText.
    void laidOut(bool appended);

protected:
    void paintEvent(QPaintEvent* event) override;
    // The list scrolls, not the bubble.
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Line {
        int start = 0;   // in the text
        int length = 0;  // without the paragraph's line feed
        qreal y = 0;
        qreal height = 0;
        qreal width = 0;  // natural width of its text
        bool rightToLeft = false;
    };

    void relayout();
    void scheduleStep(bool appended);
    void step();
    // Lays out until `deadline` (in ms of `clock`, or forever when negative); true when nothing waits.
    bool layoutUntil(const QElapsedTimer& clock, qint64 deadline);
    // The lines of text[start, end) as one paragraph's window.
    std::vector<Line> layoutWindow(int start, int end, bool rightToLeft) const;
    void addLine(Line line);
    void dropProvisionalLines();
    bool paragraphIsRightToLeft(int paragraphStart);
    int lineIndexAt(qreal y) const;
    int positionAt(const QPointF& point);
    QTextLayout* lineLayout(int index);
    void copySelection(bool toSelectionClipboard) const;
    void applyColors();

    QString text_;
    int wrapWidth_ = 0;
    std::vector<Line> lines_;
    // Lines before this index never change while text is only appended; the rest (the last two lines of the text)
    // are laid out again with the next piece.
    size_t finalLines_ = 0;
    int next_ = 0;            // where the lines after the final ones start
    int paragraph_ = 0;       // where the paragraph holding `next_` starts
    bool tailDone_ = false;   // the lines reach the end of the text
    bool wraps_ = false;      // a final line was wrapped (its paragraph goes on on the next line)
    qreal widest_ = 0;        // of the final lines
    int heightFloor_ = 0;     // while laying out again for a new width
    // The paragraph whose direction was last looked for: its first strong character decides.
    int directionParagraph_ = -1;
    int directionScanned_ = -1;
    int direction_ = 0;  // 0 none yet, 1 left to right, 2 right to left

    QTimer stepTimer_;
    QElapsedTimer sinceStep_;
    bool growing_ = false;  // the layout waiting shows appended text
    QCache<int, QTextLayout> layouts_;  // of lines being painted, by index
    int layoutsWidth_ = -1;              // the fitted width they were made for

    int anchor_ = 0;
    int cursor_ = 0;
    bool selecting_ = false;
};

}  // namespace ombrel
