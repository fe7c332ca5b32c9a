/*
 * Lays out, paints and selects the plain text of a chat bubble, which may be long and still
 * growing. layoutUntil() cuts text_ into light Line records in short time slices, continued by
 * stepTimer_; the costlier text layouts are built by lineLayout() only for lines that are painted
 * or pointed at. Lines before finalLines_ stay as they are while text is appended; those after it
 * are provisional, and are dropped and made again from next_. Nothing is laid out until
 * setWrapWidth() has given a width. Positions in Line, the anchor and the cursor count from the
 * start of text_.
 */
#include "app/agent/ChatBubbleText.h"

#include "app/agent/AgentWidgets.h"
#include "app/ui/Theme.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace ombrel {
namespace {

// A paragraph is laid out this many characters at a time: a line never holds more than a few hundred, so a
// window makes several lines, and word wrap's cost within a run without a break opportunity stays small.
constexpr int kWindow = 1000;
// A window that still makes fewer than three lines grows up to this; beyond it the line is cut where it stands.
constexpr int kMaxWindow = 64 * 1024;
// The capacity given to layouts_, in lines; a line that has dropped out is shaped again when it is
// next painted.
constexpr int kPaintedLines = 512;

// Whether `text` may wrap anywhere before its end other than inside a word.
bool hasBreakOpportunity(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    // The end of the text counts as a boundary too, hence the second test: "ab cd" gives 3 of 5
    // and may wrap, "abcd" gives 4 of 4 and may not.
    const qsizetype next = finder.toNextBoundary();
    return next > 0 && next < text.size();
}

}  // namespace

ChatBubbleText::ChatBubbleText(QWidget* parent) : QWidget(parent), layouts_(kPaintedLines) {
    setFont(Theme::systemFont(12));
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Growing, it repaints only the new lines (each step repaints the lines it changed).
    setAttribute(Qt::WA_StaticContents);
    stepTimer_.setSingleShot(true);
    connect(&stepTimer_, &QTimer::timeout, this, &ChatBubbleText::step);
    applyColors();
}

ChatBubbleText::~ChatBubbleText() = default;

void ChatBubbleText::setText(const QString& text) {
    text_ = text;
    anchor_ = cursor_ = 0;
    // No paragraph starts at -1, so the direction is looked for again although the new text starts
    // at 0 like the old one.
    directionParagraph_ = -1;
    growing_ = false;
    lines_.clear();  // a new text keeps nothing of the old one's height
    relayout();
}

void ChatBubbleText::appendText(QStringView tail) {
    if (tail.isEmpty()) return;
    text_.append(tail);
    // Only the last two lines can take part of the new text; the lines before them stay.
    if (tailDone_) dropProvisionalLines();
    growing_ = true;
    // A step already due takes this text along, since layoutUntil() reads the size of text_
    // afresh. Without a width the text waits for setWrapWidth().
    if (wrapWidth_ <= 0 || stepTimer_.isActive()) return;
    // At most one step a frame: pieces that come faster join the next one.
    const qint64 waited = sinceStep_.isValid() ? sinceStep_.elapsed() : kFrameMs;
    // A step that began 5 ms ago leaves kFrameMs - 5 to wait; after a longer pause the delay is 0,
    // and the step still runs from the event loop, not inside this call.
    stepTimer_.start(static_cast<int>(std::max<qint64>(0, kFrameMs - waited)));
}

void ChatBubbleText::setWrapWidth(int width) {
    width = std::max(width, 16);
    // An unchanged width costs nothing, so callers may set it as often as they like.
    if (width == wrapWidth_) return;
    wrapWidth_ = width;
    relayout();
}

void ChatBubbleText::relayout() {
    // The bubble keeps its height until the new lines reach it, so the list does not jump meanwhile.
    heightFloor_ = lines_.empty() ? 0 : contentHeight();
    lines_.clear();
    finalLines_ = 0;
    next_ = 0;
    paragraph_ = 0;
    tailDone_ = false;
    wraps_ = false;
    widest_ = 0;
    layouts_.clear();
    stepTimer_.stop();
    // The state is already reset here, so the first real width starts from the beginning of the
    // text.
    if (wrapWidth_ <= 0) return;
    QElapsedTimer clock;
    clock.start();
    // The first slice runs at once, so a short text is complete on return; the rest of a long one
    // follows from the event loop, which stays free for input in between.
    if (!layoutUntil(clock, kSliceMs)) stepTimer_.start(0);
    sinceStep_.start();
    update();
    emit laidOut(false);
}

void ChatBubbleText::step() {
    // Taken at the start of the step, so the pace is counted from start to start and layout time
    // does not add to it.
    sinceStep_.start();
    const size_t firstChanged = finalLines_;
    // Repainting starts at the first line that may change. When appendText() has dropped the
    // provisional lines there is none, and the last line kept serves as the top.
    const qreal top = firstChanged < lines_.size() ? lines_[firstChanged].y : lines_.empty() ? 0 : lines_.back().y;
    QElapsedTimer clock;
    clock.start();
    // Read before the layout: the step that reaches the end clears growing_, yet must still report
    // that it came from an append.
    const bool appended = growing_;
    if (!layoutUntil(clock, kSliceMs)) stepTimer_.start(0);
    else growing_ = false;
    update(QRect(0, static_cast<int>(top), width(), std::max(0, height() - static_cast<int>(top))));
    emit laidOut(appended);
}

void ChatBubbleText::finishLayout() {
    if (!isLayoutPending()) return;
    stepTimer_.stop();
    QElapsedTimer clock;
    clock.start();
    const bool appended = growing_;
    // A negative deadline switches the clock test off, so this call goes on to the end of the text
    // however long it takes.
    layoutUntil(clock, -1);
    growing_ = false;
    update();
    emit laidOut(appended);
}

// Before a width is set there is nothing to wait for, so this is false.
bool ChatBubbleText::isLayoutPending() const { return wrapWidth_ > 0 && !tailDone_; }

// Works window by window from next_ and returns false when time ran out with text left. A
// paragraph that ends inside the window is final at once. One cut by the window keeps all but its
// last two lines and goes on after them. At the end of the text those two are added as well, but
// as provisional. The state lives in the members, so the next call goes on where this one stopped.
bool ChatBubbleText::layoutUntil(const QElapsedTimer& clock, qint64 deadline) {
    if (wrapWidth_ <= 0) return true;
    while (!tailDone_) {
        const int size = static_cast<int>(text_.size());
        const int start = next_;
        // Asked for the start of the paragraph, not of the window, so that the parts of a long
        // paragraph share one direction.
        const bool rightToLeft = paragraphIsRightToLeft(paragraph_);
        for (int window = kWindow;; window *= 2) {
            int end = std::min(size, start + window);
            const qsizetype feed = QStringView(text_).mid(start, end - start).indexOf(u'\n');
            const bool closed = feed >= 0;
            if (closed) end = start + static_cast<int>(feed);
            const bool atTextEnd = !closed && end == size;
            // A surrogate pair is not split between two windows. The window keeps at least one
            // character, so the layout still advances.
            if (!closed && !atTextEnd && end > start + 1 && text_.at(end - 1).isHighSurrogate()) --end;
            std::vector<Line> lines = layoutWindow(start, end, rightToLeft);
            if (closed) {
                // The whole paragraph: every line is final.
                if (lines.size() > 1) wraps_ = true;
                for (Line& line : lines) {
                    widest_ = std::max(widest_, line.width);
                    addLine(line);
                }
                finalLines_ = lines_.size();
                // Past the line feed, which belongs to no line: in "ab\ncd" the first line covers
                // 0 to 2 and the next paragraph starts at 3.
                next_ = paragraph_ = end + 1;
                break;
            }
            // A cut paragraph: the last two lines may change with the text after the cut (or an append), so they
            // are laid out again from the start of the first of them.
            const size_t keep = lines.size() > 2 ? lines.size() - 2 : 0;
            // With fewer than three lines none could be kept and next_ would stand still, so the
            // window is doubled and laid out again.
            if (!atTextEnd && keep == 0 && window < kMaxWindow) continue;
            if (!atTextEnd && keep == 0) {
                // Not even three lines in a long window (one grapheme cluster that long): its first line stays.
                lines.resize(1);
            }
            // Eight lines at a cut: six are added as final, and next_ goes to the end of the
            // sixth. Eight lines at the end of the text: all are added, six final and two
            // provisional, and next_ is the start of the seventh, where an append resumes. At a
            // cut at least one line is final, or the loop would not advance.
            const size_t finals = atTextEnd ? keep : std::max<size_t>(keep, 1);
            const size_t added = atTextEnd ? lines.size() : finals;
            for (size_t i = 0; i < added; ++i) {
                // Provisional lines are left out, since widest_ cannot shrink again when they are
                // dropped; fittedWidth() adds them itself.
                if (i < finals) widest_ = std::max(widest_, lines[i].width);
                addLine(lines[i]);
            }
            finalLines_ = lines_.size() - (added - finals);
            // Lines after a final line belong to the same paragraph: it wraps.
            if (finals > 0) wraps_ = true;
            next_ = finals > 0 ? lines[finals - 1].start + lines[finals - 1].length : start;
            if (atTextEnd) tailDone_ = true;
            break;
        }
        // Looked at only after a whole window: a call may run a little over its time, but it makes
        // progress even with a deadline of 0.
        if (deadline >= 0 && clock.elapsed() >= deadline && !tailDone_) return false;
    }
    // The new lines now give the true height, so the bubble may shrink to it.
    if (tailDone_) heightFloor_ = 0;
    return true;
}

std::vector<ChatBubbleText::Line> ChatBubbleText::layoutWindow(int start, int end, bool rightToLeft) const {
    std::vector<Line> out;
    const QString chunk = text_.mid(start, end - start);
    QTextLayout layout(chunk, font());
    QTextOption option;
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    // Word wrap measures a run without a break opportunity again for every line it makes; such a run is wrapped
    // anywhere, which is what word wrap would end up doing with it.
    option.setWrapMode(hasBreakOpportunity(chunk) ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // createLine() gives an invalid line at the end of the chunk. An empty chunk still gives one
    // empty line, so blank paragraphs and an empty text keep a line's height.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(wrapWidth_);
        // Starts are turned into positions in text_. The y stays 0 until addLine() stacks the
        // line.
        out.push_back(Line{start + line.textStart(), line.textLength(), 0, line.height(),
                                 line.naturalTextWidth(), rightToLeft});
    }
    layout.endLayout();
    return out;
}

void ChatBubbleText::addLine(Line line) {
    // Lines lie directly under one another, so y grows with the index; the binary search in
    // lineIndexAt() depends on that.
    line.y = lines_.empty() ? 0 : lines_.back().y + lines_.back().height;
    lines_.push_back(line);
}

void ChatBubbleText::dropProvisionalLines() {
    // The cache goes by line index: a layout left behind would draw the old text for the new line
    // that takes its place.
    for (size_t i = finalLines_; i < lines_.size(); ++i) layouts_.remove(static_cast<int>(i));
    lines_.resize(finalLines_);
    tailDone_ = false;
}

bool ChatBubbleText::paragraphIsRightToLeft(int paragraphStart) {
    // What was found is kept for one paragraph only; a new start begins a new search.
    if (directionParagraph_ != paragraphStart) {
        directionParagraph_ = paragraphStart;
        directionScanned_ = paragraphStart;
        direction_ = 0;
    }
    // Scanned on from where the last look stopped, so a long paragraph without a strong character is read once.
    const int size = static_cast<int>(text_.size());
    while (direction_ == 0 && directionScanned_ < size) {
        const QChar c = text_.at(directionScanned_);
        if (c == u'\n') break;
        char32_t code = c.unicode();
        int length = 1;
        // The direction belongs to the whole character, so both halves of a pair are joined before
        // the lookup.
        if (c.isHighSurrogate() && directionScanned_ + 1 < size && text_.at(directionScanned_ + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text_.at(directionScanned_ + 1));
            length = 2;
        }
        // The first strong character decides; digits, spaces and punctuation do not. A paragraph
        // of "123 " followed by Hebrew letters runs right to left.
        switch (QChar::direction(code)) {
        case QChar::DirL: direction_ = 1; break;
        case QChar::DirR:
        case QChar::DirAL: direction_ = 2; break;
        default: break;
        }
        directionScanned_ += length;
    }
    // Still undecided counts as left to right, but the search stays open and goes on when more
    // text is appended.
    return direction_ == 2;
}

int ChatBubbleText::fittedWidth() const {
    bool wraps = wraps_;
    qreal widest = widest_;
    for (size_t i = finalLines_; i < lines_.size(); ++i) widest = std::max(widest, lines_[i].width);
    // Provisional lines come from one paragraph, so a second one means that it wraps.
    if (lines_.size() > finalLines_ + 1) wraps = true;
    if (wraps) return wrapWidth_;
    // Text that does not wrap gets a bubble just wide enough: a widest line of 100.2 gives 101 + 2
    // = 103, within the wrap width.
    const int ideal = static_cast<int>(std::ceil(widest)) + 2;
    return std::min(std::max(ideal, 8), std::max(wrapWidth_, 8));
}

int ChatBubbleText::contentHeight() const {
    const int laid = lines_.empty() ? 0 : static_cast<int>(std::ceil(lines_.back().y + lines_.back().height));
    // During a new layout the floor holds the old height until the lines outgrow it or the end is
    // reached.
    return std::max(laid, heightFloor_);
}

std::vector<int> ChatBubbleText::lineStarts() const {
    std::vector<int> starts;
    starts.reserve(lines_.size());
    for (const Line& line : lines_) starts.push_back(line.start);
    return starts;
}

QString ChatBubbleText::selectedText() const {
    // The cursor may stand before the anchor when the selection was drawn backwards.
    const int from = std::min(anchor_, cursor_);
    return text_.mid(from, std::max(anchor_, cursor_) - from);
}

void ChatBubbleText::selectAll() { select(0, static_cast<int>(text_.size())); }

void ChatBubbleText::copy() { copySelection(false); }

void ChatBubbleText::select(int anchor, int position) {
    const int size = static_cast<int>(text_.size());
    // The mouse, keyboard and menu change the selection through here, which keeps both ends inside
    // the text for the code that cuts it out or paints it.
    anchor_ = std::clamp(anchor, 0, size);
    cursor_ = std::clamp(position, 0, size);
    update();
}

int ChatBubbleText::lineIndexAt(qreal y) const {
    const auto after = std::upper_bound(lines_.begin(), lines_.end(), y, [](qreal value, const Line& line) { return value < line.y; });
    return std::max(0, static_cast<int>(after - lines_.begin()) - 1);
}

// Gives a layout holding just this line, unwrapped, since its break is already decided. The cache
// owns it, and may delete it when other lines are added, so use it before asking for the next.
QTextLayout* ChatBubbleText::lineLayout(int index) {
    const int fitted = fittedWidth();
    // Right-to-left lines are aligned within the fitted width, so layouts made for another width
    // would draw them in the wrong place.
    if (fitted != layoutsWidth_) {
        layouts_.clear();
        layoutsWidth_ = fitted;
    }
    if (QTextLayout* cached = layouts_.object(index)) return cached;
    const Line& line = lines_[static_cast<size_t>(index)];
    auto* layout = new QTextLayout(text_.mid(line.start, line.length), font());
    layout->setCacheEnabled(true);  // kept shaped for the next paint
    QTextOption option;
    option.setTextDirection(line.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->beginLayout();
    QTextLine only = layout->createLine();
    only.setLeadingIncluded(true);
    only.setLineWidth(fitted);
    layout->endLayout();
    layouts_.insert(index, layout);
    return layout;
}

int ChatBubbleText::positionAt(const QPointF& point) {
    if (lines_.empty() || point.y() < 0) return 0;
    const Line& last = lines_.back();
    // Below the last line means the end of the text, as above the first means its start, so a drag
    // out of the bubble selects all the way.
    if (point.y() >= last.y + last.height) return static_cast<int>(text_.size());
    const int index = lineIndexAt(point.y());
    const Line& line = lines_[static_cast<size_t>(index)];
    // The line's layout counts from 0, so its answer is held to the line's length and moved by
    // line.start.
    const int within = lineLayout(index)->lineAt(0).xToCursor(point.x(), QTextLine::CursorBetweenCharacters);
    return line.start + std::clamp(within, 0, line.length);
}

void ChatBubbleText::paintEvent(QPaintEvent* event) {
    applyColors();
    if (lines_.empty()) return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    const QRect area = event->rect();
    const int from = std::min(anchor_, cursor_);
    const int to = std::max(anchor_, cursor_);
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    // Starts at the first line in the exposed area and stops below it, so painting a long text
    // costs only the lines in view.
    for (size_t i = static_cast<size_t>(lineIndexAt(area.top())); i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.y > area.bottom() + 1) break;
        QList<QTextLayout::FormatRange> selection;
        const int lineEnd = line.start + line.length;
        // Only the part of the selection on this line is marked: for a selection from 5 to 12 and
        // a line from 10 to 20, the range starts at 0 and is 2 long.
        if (from < to && from < lineEnd && to > line.start) {
            const int begin = std::max(from, line.start);
            selection.append({begin - line.start, std::min(to, lineEnd) - begin, selected});
        }
        lineLayout(static_cast<int>(i))->draw(&painter, QPointF(0, line.y), selection);
    }
}

// Left to the parent, so the wheel scrolls the list even over a bubble.
void ChatBubbleText::wheelEvent(QWheelEvent* event) { event->ignore(); }

void ChatBubbleText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Right-to-left lines sit against the right edge: a new width moves them.
    if (event->oldSize().width() != width()) update();
}

void ChatBubbleText::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // A right press leaves the selection alone, so the context menu can still copy it.
        event->ignore();
        return;
    }
    const int position = positionAt(event->position());
    // With Shift the old anchor stays and the selection stretches to the pointer.
    select(event->modifiers() & Qt::ShiftModifier ? anchor_ : position, position);
    selecting_ = true;
}

void ChatBubbleText::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
    select(anchor_, positionAt(event->position()));
}

void ChatBubbleText::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !selecting_) return;
    selecting_ = false;
    // Fills the selection clipboard for middle-click pasting, on platforms that have one; the
    // ordinary clipboard is left alone.
    copySelection(true);
}

void ChatBubbleText::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || lines_.empty()) return;
    // The word under the pointer, looked for in its line only.
    const int position = positionAt(event->position());
    const Line& line = lines_[static_cast<size_t>(lineIndexAt(event->position().y()))];
    const QString text = text_.mid(line.start, line.length);
    const qsizetype at = std::clamp<qsizetype>(position - line.start, 0, text.size());
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(at);
    // In "one two" a position of 5 goes back to 4. At 4 itself a word starts, so it stays;
    // stepping back from there would take in the space before the word.
    qsizetype begin = words.isAtBoundary() && (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                          ? at
                          : words.toPreviousBoundary();
    // Looking for the start may have moved the finder, so it is set back before looking for the
    // end.
    words.setPosition(at);
    qsizetype end = words.toNextBoundary();
    // The finder answers -1 when there is no further boundary; the line's own ends then serve.
    if (begin < 0) begin = 0;
    if (end < 0) end = text.size();
    select(line.start + static_cast<int>(begin), line.start + static_cast<int>(end));
    copySelection(true);
}

void ChatBubbleText::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (lines_.empty()) {
        event->ignore();
        return;
    }
    // Shift with the arrows, Home and End extends the selection; the steps are the line layout's own.
    const auto lineOf = [this](int position) {
        // A position where one line ends and the next begins counts as the later line: with lines
        // starting at 0 and 10, position 10 is on the second.
        auto after = std::upper_bound(lines_.begin(), lines_.end(), position,
                                      [](int value, const Line& line) { return value < line.start; });
        return std::max(0, static_cast<int>(after - lines_.begin()) - 1);
    };
    const int current = lineOf(cursor_);
    const Line& line = lines_[static_cast<size_t>(current)];
    // Stays -1 when no key matches or there is nowhere to go; the event is then ignored and
    // offered to the parent.
    int moved = -1;
    if (event->matches(QKeySequence::SelectNextChar)) {
        // Inside the line the layout steps over whole characters, surrogate pairs included. At the
        // end of a paragraph the step goes over the line feed: in "ab\ncd" from 2 to 3.
        if (cursor_ < line.start + line.length)
            moved = line.start + lineLayout(current)->nextCursorPosition(cursor_ - line.start);
        else if (static_cast<size_t>(current) + 1 < lines_.size())
            moved = lines_[static_cast<size_t>(current) + 1].start;
    } else if (event->matches(QKeySequence::SelectPreviousChar)) {
        if (cursor_ > line.start) moved = line.start + lineLayout(current)->previousCursorPosition(cursor_ - line.start);
        else if (current > 0) moved = lines_[static_cast<size_t>(current) - 1].start + lines_[static_cast<size_t>(current) - 1].length;
    } else if (event->matches(QKeySequence::SelectStartOfLine)) {
        moved = line.start;
    } else if (event->matches(QKeySequence::SelectEndOfLine)) {
        moved = line.start + line.length;
    } else if (event->matches(QKeySequence::SelectStartOfDocument)) {
        moved = 0;
    } else if (event->matches(QKeySequence::SelectEndOfDocument)) {
        moved = static_cast<int>(text_.size());
    }
    if (moved < 0) {
        event->ignore();
        return;
    }
    select(anchor_, moved);
    copySelection(true);
}

void ChatBubbleText::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("Copy"), this, &ChatBubbleText::copy);
    // Shows the keys beside the entries; while the text has the focus, keyPressEvent() handles
    // them.
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(anchor_ != cursor_);
    QAction* all = menu.addAction(QStringLiteral("Select All"), this, &ChatBubbleText::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!text_.isEmpty());
    menu.exec(event->globalPos());
}

void ChatBubbleText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Line breaks and heights were measured in the old font, so all the lines are made again.
    if (event->type() == QEvent::FontChange) relayout();
}

void ChatBubbleText::copySelection(bool toSelectionClipboard) const {
    // An empty selection leaves the clipboard's present content in place.
    if (anchor_ == cursor_) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (toSelectionClipboard && !clipboard->supportsSelection()) return;
    clipboard->setText(selectedText(), toSelectionClipboard ? QClipboard::Selection : QClipboard::Clipboard);
}

void ChatBubbleText::applyColors() { syncPaletteColor(this, QPalette::Text, agentColors::primary()); }

}  // namespace ombrel
