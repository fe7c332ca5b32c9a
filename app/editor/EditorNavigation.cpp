/*
 * Moves the reader around the shown document: finds and steps through matches, jumps to lines and
 * ranges, and saves and restores the scroll position. A search fills matches_ and current_,
 * paint() marks the matches near the screen, and edits shift them until a short timer searches
 * again. Places given in the workspace's note text are mapped to document positions first.
 * Searches and jumps call finishLoading() beforehand, because a long text enters the document in
 * parts. Scroll bar changes repaint the marks and save the position at a limited rate.
 */
#include "app/editor/EditorNavigation.h"

#include "app/editor/EditorCoordinator.h"
#include "app/editor/LineNumberGutterView.h"
#include "app/editor/ParvaneTextView.h"
#include "app/platform/CoreConversions.h"
#include "app/ui/FindState.h"
#include "app/ui/JumpToLineState.h"
#include "app/ui/ScrollFractionStore.h"
#include "app/ui/Theme.h"
#include "app/workspace/DocumentTabs.h"
#include "core/editing/FindScan.h"
#include "core/editing/LineRules.h"
#include "core/editing/MarkdownHighlightRules.h"
#include "core/editing/NoteTextForm.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace ombrel {
namespace {

using Overlay = PersistentTextCheckingTextView::Overlay;

}  // namespace

EditorNavigation::EditorNavigation(EditorCoordinator& coordinator, ParvaneTextView& textView,
                                   LineNumberGutterView& gutter, std::function<void(const QString&)> log)
    : QObject(&coordinator), coordinator_(coordinator), textView_(&textView), gutter_(&gutter), log_(std::move(log)) {
    // Each edit restarts this timer, so a burst of typing leads to one search after the last key.
    research_.setSingleShot(true);
    research_.setInterval(kResearchDelayMs);
    connect(&research_, &QTimer::timeout, this, [this] {
        // Asked again here because the bar may have closed or the query been emptied while the
        // timer ran.
        if (findActive()) search(true, false);
    });
    lineFlash_.setSingleShot(true);
    lineFlash_.setInterval(EditorCoordinator::kLineFlashMs);
    connect(&lineFlash_, &QTimer::timeout, this, [this] {
        if (textView_) textView_->setOverlay(Overlay::lineFlash, {});
    });
    trailingWrite_.setSingleShot(true);
    trailingWrite_.setInterval(kScrollWriteIntervalMs);
    connect(&trailingWrite_, &AppTimer::timeout, this, &EditorNavigation::writeFraction);
    // valueChanged also fires for values set in code, so scrollIntoView() and restoreScroll() pass
    // through scrolled() too.
    connect(textView.verticalScrollBar(), &QScrollBar::valueChanged, this, &EditorNavigation::scrolled);
}

void EditorNavigation::log(const QString& line) const {
    if (log_) log_(line);
}

// ---- Find

void EditorNavigation::bindFindState(FindState* state) {
    // Without this, binding the same state twice would run every search twice.
    for (const QMetaObject::Connection& connection : findConnections_) disconnect(connection);
    findConnections_.clear();
    findState_ = state;
    if (!state) return;
    // The state holds these callbacks and may outlive this object; the guarded pointer then turns
    // them into no-ops.
    QPointer<EditorNavigation> self(this);
    state->editorNavigateToNext = [self] {
        if (self) self->findNext();
    };
    state->editorNavigateToPrevious = [self] {
        if (self) self->findPrevious();
    };
    // The state announces only changed values, and the announcement carries the new one.
    findConnections_.push_back(connect(state, &FindState::queryChanged, this, [this] {
        if (findState_ && findState_->isVisible() && findState_->activeMode == ViewMode::edit) performSearch();
    }));
    findConnections_.push_back(connect(state, &FindState::visibilityChanged, this, [this] {
        if (!findState_) return;
        if (findState_->isVisible()) {
            if (findState_->activeMode == ViewMode::edit) performSearch();
        } else {
            // The selection must come first: clearing empties matches_, which it reads.
            selectCurrentMatch();
            clearSearchHighlights();
        }
    }));
    // A bar that is already open announces no change of visibility, so its search starts here.
    if (state->isVisible() && state->activeMode == ViewMode::edit) performSearch();
}

bool EditorNavigation::findActive() const {
    return textView_ && findState_ && findState_->isVisible() && !findState_->query().isEmpty() &&
           findState_->activeMode == ViewMode::edit;
}

void EditorNavigation::performSearch() { search(false, true); }

// Rebuilds the matches from the current query. With `fromEdit` the current match stays near its
// old place; otherwise it is the first one. Without a shown document the marks are cleared but no
// counts are reported.
void EditorNavigation::search(bool fromEdit, bool scrollToFirst) {
    if (!textView_ || !findState_) return;
    research_.stop();
    // Read before the old matches are cleared. textChanged() has already moved this location along
    // with the edits.
    const QString query = findState_->query();
    // After an edit the reader stays where they are: the current match is the first at or after the old one.
    const int keptFrom = fromEdit && current_ < int(matches_.size()) ? matches_[current_].location : -1;
    clearSearchHighlights();
    if (query.isEmpty()) {
        reportCounts(0, 0);
        return;
    }
    EditorDocument* shown = coordinator_.shownDocument();
    if (!shown) return;
    shown->finishLoading();  // matches are shown and stepped through in the document
    if (shown->displayBreaks().empty()) {
        matches_ = editing::findMatches(shown->text(), toU16View(query));
    } else {
        // Over the text without its display breaks, so that a match may run over one.
        const QString text = shown->editorText();
        matches_ = editing::findMatches(toU16View(text), toU16View(query));
        for (editing::TextRange& match : matches_) {
            // Take "ab", a display break, then "cd": the mirror has the break at 2. A match on
            // "bc" is 1 to 3 without breaks and 1 to 4 in the mirror. A match on "cd" starts after
            // the break, at 3, while one on "ab" ends before it, at 2, so neither marks the break
            // itself.
            const auto start = int32_t(shown->mirrorPosition(match.location));
            match = {start, int32_t(shown->mirrorPosition(match.end(), true)) - start};
        }
    }
    current_ = 0;
    if (keptFrom >= 0) {
        // Relies on the matches being in order of location. With the old match at 40 and new ones
        // at 10, 45 and 90, current_ becomes 1, shown as 2. With none at or after 40 it goes back
        // to the first.
        const auto at = std::lower_bound(matches_.begin(), matches_.end(), keptFrom,
                                         [](const editing::TextRange& range, int from) { return range.location < from; });
        current_ = at == matches_.end() ? 0 : int(at - matches_.begin());
    }
    paint();
    const qint64 count = qint64(matches_.size());
    // The bar counts from 1; index 0 stands for no match.
    reportCounts(count, count ? current_ + 1 : 0);
    if (!matches_.empty() && scrollToFirst) scrollIntoView(matches_.front().location);
}

void EditorNavigation::reportCounts(qint64 count, qint64 index) {
    // On the next turn, as the views report theirs; a bar now showing the preview's counts keeps them.
    QTimer::singleShot(0, this, [this, count, index] {
        // The mode is checked when the report is delivered, not when it is queued, as the reader
        // may have switched views in between.
        if (!findState_ || findState_->activeMode != ViewMode::edit) return;
        findState_->setMatchCount(count);
        findState_->setCurrentIndex(index);
    });
}

// Only matches near the screen get a mark, so the cost stays bounded however many there are;
// scrolling therefore has to paint again.
void EditorNavigation::paint() {
    if (!textView_) return;
    QTextDocument* document = textView_->document();
    // characterCount() includes the document's final paragraph separator, which no cursor can
    // pass.
    const int length = document->characterCount() - 1;
    QList<QTextEdit::ExtraSelection> marks;
    if (!matches_.empty()) {
        // The visible lines and a screen above and below them.
        const QScrollBar* bar = textView_->verticalScrollBar();
        const int top = bar->value();
        const int page = std::max(1, bar->pageStep());
        const QTextBlock first = document->findBlockByLineNumber(std::max(0, top - page));
        const QTextBlock visible = document->findBlockByLineNumber(top);
        const QTextBlock last = document->findBlockByLineNumber(top + 2 * page);
        const int from = first.isValid() ? first.position() : 0;
        const int visibleFrom = visible.isValid() ? visible.position() : from;
        const int to = last.isValid() ? last.position() + last.length() : length;
        // Comparing ends rather than starts keeps a match that begins before the stretch but
        // reaches into it.
        const auto endsAfter = [](const editing::TextRange& range, int position) { return range.end() <= position; };
        auto begin = std::lower_bound(matches_.begin(), matches_.end(), from, endsAfter);
        // More marks than allowed around the screen: those from just above the visible text on.
        const auto onScreen = std::lower_bound(matches_.begin(), matches_.end(), visibleFrom, endsAfter);
        // At most a quarter of the allowance goes to matches above the visible text, leaving the
        // rest for what is on screen and below.
        if (onScreen - begin > kMaximumMarks / 4) begin = onScreen - kMaximumMarks / 4;
        QTextCharFormat plain;
        plain.setBackground(Theme::color(Theme::Color::themeFindHighlight));
        QTextCharFormat current;
        current.setBackground(Theme::color(Theme::Color::themeFindCurrentHighlight));
        for (auto it = begin; it != matches_.end() && it->location < to && marks.size() < kMaximumMarks; ++it) {
            // An edit can have shrunk a match to nothing, and until the next search one may reach
            // past the document's end.
            if (it->end() > length || it->length <= 0) continue;
            QTextCursor cursor(document);
            cursor.setPosition(it->location);
            cursor.setPosition(it->end(), QTextCursor::KeepAnchor);
            marks.append({cursor, int(it - matches_.begin()) == current_ ? current : plain});
        }
    }
    // Set even when `marks` is empty, which takes the previous marks away.
    textView_->setOverlay(Overlay::find, marks);
}

void EditorNavigation::selectCurrentMatch() {
    // The bar closed on a match: it stays selected with the caret at its end, where typing goes on.
    if (!textView_ || !findState_ || findState_->activeMode != ViewMode::edit || matches_.empty()) return;
    // current_ is a valid index whenever there are matches: a search and a step keep it in range,
    // and clearing sets it to 0.
    const editing::TextRange& match = matches_[std::size_t(current_)];
    const int length = textView_->document()->characterCount() - 1;
    if (match.length <= 0 || match.end() > length) return;
    QTextCursor cursor(textView_->document());
    cursor.setPosition(match.location);
    cursor.setPosition(match.end(), QTextCursor::KeepAnchor);
    textView_->setTextCursor(cursor);
}

void EditorNavigation::refreshSearchHighlights() {
    if (!findActive() || matches_.empty()) return;
    paint();
}

void EditorNavigation::clearSearchHighlights() {
    if (!textView_) return;
    textView_->setOverlay(Overlay::find, {});
    matches_.clear();
    current_ = 0;
}

void EditorNavigation::findNext() { step(1); }

void EditorNavigation::findPrevious() { step(-1); }

// Moves to a neighbouring match, wrapping at both ends, and scrolls to it.
void EditorNavigation::step(int delta) {
    if (matches_.empty()) return;
    const int count = int(matches_.size());
    // Adding `count` keeps the remainder from going negative: with 3 matches, back from 0 gives (0
    // - 1 + 3) % 3 = 2, and on from 2 gives 0.
    current_ = (current_ + delta + count) % count;
    paint();
    scrollIntoView(matches_[current_].location);
    const qint64 index = current_ + 1;
    QTimer::singleShot(0, this, [this, index] {
        if (findState_ && findState_->activeMode == ViewMode::edit) findState_->setCurrentIndex(index);
    });
}

// Moves the matches with the edit at once, so the marks stay on their words until the delayed
// search replaces them.
void EditorNavigation::textChanged(const editing::TextChange& change) {
    if (!matches_.empty()) {
        // The highlighter's range mapping: a match the edit overlaps shrinks, and is skipped when empty.
        std::vector<editing::ProtectedRange> shifted;
        shifted.reserve(matches_.size());
        for (const editing::TextRange& range : matches_) shifted.push_back({range.location, range.length});
        shifted = editing::shiftProtectedRanges(shifted, change);
        // Paired by index: the mapping has to return one range for each match, in the same order,
        // or current_ would point at another match.
        for (std::size_t i = 0; i < matches_.size(); ++i) matches_[i] = {shifted[i].location, shifted[i].length};
        refreshSearchHighlights();
    }
    // Started even without matches, since the edit may have typed the first one.
    if (findActive()) research_.start();
}

// Old positions mean nothing in a new text, so the matches are dropped rather than shifted. The
// delayed search then makes the first match current, without scrolling to it.
void EditorNavigation::textReplaced() {
    if (!matches_.empty() && textView_) {
        textView_->setOverlay(Overlay::find, {});
        matches_.clear();
        current_ = 0;
    }
    if (findActive()) research_.start();
}

// ---- Line jumps

std::pair<qint64, qint64> EditorNavigation::currentLineInfo() const {
    if (!textView_) return {1, 1};
    // The editor's text has line feeds only: a line is a block, or several for a line shown in pieces.
    if (const EditorDocument* shown = coordinator_.shownDocument(); shown && shown->document() == textView_->document())
        return {shown->lineIndex(textView_->textCursor().block()) + 1, shown->lineCount()};
    return {textView_->textCursor().blockNumber() + 1, textView_->document()->blockCount()};
}

void EditorNavigation::bindJumpToLineState(JumpToLineState& state) {
    QPointer<EditorNavigation> self(this);
    state.onJump = [self](qint64 line) {
        if (self) self->jumpToLine(line);
    };
    state.editorLineInfo = [self]() -> std::pair<qint64, qint64> {
        return self ? self->currentLineInfo() : std::pair<qint64, qint64>{1, 1};
    };
}

// Lines count from 1. A line for which the text has no range leaves caret and view as they are.
void EditorNavigation::jumpToLine(qint64 line) {
    EditorDocument* shown = coordinator_.shownDocument();
    if (!textView_ || !shown || line < 1) return;
    shown->finishLoading();
    const std::optional<editing::TextRange> range = editing::LineRules::lineRange(shown->text(), line);
    if (!range) return;
    QTextCursor caret(textView_->document());
    caret.setPosition(range->location);
    textView_->setTextCursor(caret);
    scrollIntoView(range->location);
    flash(*range, true);
}

// Like jumpToLine(), but the caret stays, so typing goes on where it was.
void EditorNavigation::scrollToLine(qint64 line) {
    EditorDocument* shown = coordinator_.shownDocument();
    if (!textView_ || !shown || line < 1) return;
    shown->finishLoading();
    const std::optional<editing::TextRange> range = editing::LineRules::lineRange(shown->text(), line);
    if (!range) return;
    scrollIntoView(range->location);
    flash(*range, true);
}

void EditorNavigation::scrollToRange(editing::TextRange noteRange) {
    EditorDocument* shown = coordinator_.shownDocument();
    if (!textView_ || !shown) return;
    shown->finishLoading();
    // The outline reads the workspace's text.
    const int32_t noteStart = std::max(noteRange.location, 0);
    const int start = documentPosition(*shown, noteStart);
    // The end maps to before a display break and the start to after it. An empty range at a break
    // at 5 gives start 6 and end 5; the maximum raises the end to 6, so the length is not
    // negative.
    const int end = std::max(documentPosition(*shown, noteStart + std::max(0, noteRange.length), true), start);
    scrollIntoView(start);
    // An empty range has no characters to colour, so its whole line flashes instead.
    flash({start, end - start}, end == start);
}

void EditorNavigation::placeCaret(qsizetype notePosition) {
    EditorDocument* shown = coordinator_.shownDocument();
    if (!textView_ || !shown) return;
    shown->finishLoading();
    const int position = documentPosition(*shown, notePosition, true);
    QTextCursor caret(textView_->document());
    caret.setPosition(position);
    textView_->setTextCursor(caret);
    scrollIntoView(position);
}

// Maps in two steps, from the note to the editor's text and from there to the mirror with its
// display breaks. `notePosition` must refer to the current file text as it is now; it is clamped
// to that text, and the result to the mirror.
int EditorNavigation::documentPosition(const EditorDocument& shown, qsizetype notePosition, bool before) const {
    const QString& noteText = coordinator_.tabs().currentFileText();
    const std::u16string_view note = toU16View(noteText);
    const auto at = int32_t(std::clamp<qsizetype>(notePosition, 0, qsizetype(note.size())));
    const qsizetype position = shown.mirrorPosition(editing::NoteTextForm::editorPosition(note, at), before);
    return int(std::min(position, shown.size()));
}

void EditorNavigation::scrollIntoView(int position) {
    if (!textView_) return;
    QTextDocument* document = textView_->document();
    const QTextBlock block = document->findBlock(position);
    if (!block.isValid()) return;
    const int viewportHeight = textView_->viewport()->height();
    bool visible = false;
    textView_->forEachShownBlock(viewportHeight, [&](const QTextBlock& shown, const QRectF& bounds) {
        if (shown != block) return true;
        // Only a block wholly inside the viewport counts as visible; one cut off at an edge, or
        // taller than the viewport, is scrolled to.
        visible = bounds.top() >= 0 && bounds.bottom() <= viewportHeight;
        return false;
    });
    if (visible) return;
    // The scroll bar counts lines: put the line a third of the way down.
    int line = block.firstLineNumber();
    // A wrapped block takes several lines, so the line holding `position` within it is added.
    // Without a layout yet, the block's first line has to do.
    if (const QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0) {
        line += layout->lineForTextPosition(position - block.position()).lineNumber();
    }
    const int lines = std::max(1, viewportHeight / std::max(1, textView_->fontMetrics().lineSpacing()));
    textView_->verticalScrollBar()->setValue(std::max(0, line - lines / 3));
}

void EditorNavigation::flash(editing::TextRange range, bool fullWidth) {
    QTextCursor cursor(textView_->document());
    cursor.setPosition(range.location);
    cursor.setPosition(range.end(), QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setBackground(Theme::color(Theme::Color::themeFindCurrentHighlight));
    if (fullWidth) format.setProperty(QTextFormat::FullWidthSelection, true);
    textView_->setOverlay(Overlay::lineFlash, {{cursor, format}});
    // Restarting the timer gives a second flash its full time, even when the first is still
    // showing.
    lineFlash_.start();
}

// ---- Scroll sync

void EditorNavigation::scrolled() {
    if (coordinator_.isHighlightingInProgress()) {
        // A restyling pass moving the view is no position of the reader's.
        ++scrollSuppressCount_;
        // Logs the 1st, 100th, 200th and so on, so a long pass does not flood the log.
        if (scrollSuppressCount_ == 1 || scrollSuppressCount_ % 100 == 0) {
            log(QStringLiteral("scrollViewDidScroll suppressed \u00D7%1").arg(scrollSuppressCount_));
        }
        return;
    }
    // The marks follow the scroll at once, while saving the position waits for the next turn.
    refreshSearchHighlights();
    QTimer::singleShot(0, this, &EditorNavigation::handleScroll);
}

void EditorNavigation::handleScroll() {
    // Restarted by each scroll, so the resting place is written even when the limit below skips
    // it. With an interval of 100 ms, scrolls at 0, 40, 80 and 120 write at 0 and 120, and the
    // timer writes once more at 220.
    trailingWrite_.start();
    if (lastScrollWriteMs_ && AppTimer::nowMs() - *lastScrollWriteMs_ < kScrollWriteIntervalMs) return;
    writeFraction();
}

void EditorNavigation::writeFraction() {
    if (!textView_) return;
    lastScrollWriteMs_ = AppTimer::nowMs();
    const QScrollBar* bar = textView_->verticalScrollBar();
    // A text that fits the view has a maximum of 0; dividing by at least 1 gives fraction 0 then.
    const double fraction = double(bar->value()) / double(std::max(bar->maximum(), 1));
    ScrollFractionStore::setScrollFraction(coordinator_.inputs.positionSyncID, fraction);
    ++scrollWrites_;
    if (gutter_) gutter_->update();
}

void EditorNavigation::restoreScroll() {
    if (!textView_) return;
    // Must come before the search below, whose counts are reported only in edit mode.
    if (findState_) findState_->activeMode = ViewMode::edit;
    const double fraction = ScrollFractionStore::scrollFraction(coordinator_.inputs.positionSyncID);
    // A place further down is a fraction of the whole text.
    if (EditorDocument* shown = coordinator_.shownDocument(); shown && fraction > 0) shown->finishLoading();
    QScrollBar* bar = textView_->verticalScrollBar();
    bar->setValue(int(std::lround(fraction * std::max(bar->maximum(), 1))));
    // The reader's place wins over the first match.
    if (findState_ && findState_->isVisible()) search(false, false);
}

}  // namespace ombrel
