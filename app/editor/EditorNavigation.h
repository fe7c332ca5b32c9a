// How the editor moves the reader through a note without changing its text: the find marks and the find bar's
// next and previous, line jumps (the jump-to-line bar and "scrollEditorToLine"), scrolling to an outline heading,
// and the scroll position shared with the preview through the scroll-fraction store. Its coordinator owns it.
//
// Find marks are extra selections over the text, never document formats (those are the highlighter's, and a
// format set through a cursor is an edit). The matches are kept as ranges; only those within a screen above and
// below the visible text become selections, at most kMaximumMarks, rebuilt as the view scrolls. The ranges follow
// each edit, and the text is searched again 150 ms after the last edit while the bar is open.
//
// Scroll writes: the fraction of the scroll bar's range, at most one write per 16 ms, plus one 16 ms after the
// last scroll so that the final position is what is stored; none while a highlighting pass runs. Main thread only.
#pragma once

#include "app/platform/AppTimer.h"
#include "core/editing/MarkdownHighlightRules.h"
#include "core/editing/TextRange.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace ombrel {

class EditorCoordinator;
class EditorDocument;
class FindState;
class JumpToLineState;
class LineNumberGutterView;
class ParvaneTextView;

class EditorNavigation final : public QObject {
    Q_OBJECT
public:
    static constexpr int kScrollWriteIntervalMs = 16;
    static constexpr int kResearchDelayMs = 150;
    static constexpr int kMaximumMarks = 300;

    EditorNavigation(EditorCoordinator& coordinator, ParvaneTextView& textView, LineNumberGutterView& gutter,
                     std::function<void(const QString&)> log);

    // Installs the bar's next and previous and follows the state's query and visibility (a visible bar searches
    // at once; a bar hidden leaves its current match selected). Replaces an earlier binding.
    void bindFindState(FindState* state);
    // Installs the bar's jump and line info.
    void bindJumpToLineState(JumpToLineState& state);

    // ---- Find
    void performSearch();
    void refreshSearchHighlights();
    void clearSearchHighlights();
    void findNext();
    void findPrevious();
    const std::vector<editing::TextRange>& matchRanges() const { return matches_; }
    int currentMatchIndex() const { return current_; }

    // ---- Line jumps
    // Caret to the start of line `line` (1-based; beyond the last: the last), scrolled into view and flashed.
    // Below 1: nothing.
    void jumpToLine(qint64 line);
    // Like jumpToLine, the caret staying where it is.
    void scrollToLine(qint64 line);
    // Scrolls a range of the workspace's text into view and flashes it; the selection stays.
    void scrollToRange(editing::TextRange noteRange);
    // The caret to a position of the workspace's text, scrolled into view.
    void placeCaret(qsizetype notePosition);
    // The caret's line and the line count, 1-based; (1, 1) without a text view.
    std::pair<qint64, qint64> currentLineInfo() const;

    // ---- Called by the coordinator
    // After an edit of the shown text: the matches follow it.
    void textChanged(const editing::TextChange& change);
    // The shown text was replaced as a whole, or another document is shown: the matches are gone.
    void textReplaced();
    // Entering edit mode or another position: the stored fraction, the focus and a visible find.
    void restoreScroll();

    int scrollSuppressCount() const { return scrollSuppressCount_; }
    int scrollWriteCount() const { return scrollWrites_; }

private:
    bool findActive() const;
    // After an edit the current match stays where the reader was; a new search scrolls to the first match.
    void search(bool fromEdit, bool scrollToFirst);
    void paint();
    // The current match selected in the text (the bar is closing on it).
    void selectCurrentMatch();
    // One match on (1) or back (-1), round the ends.
    void step(int delta);
    void reportCounts(qint64 count, qint64 index);
    // Where a position of the workspace's text (clamped to it) is in the shown document, which lacks the text's
    // mark and carriage returns; at a display break, after it (`before`: before it).
    int documentPosition(const EditorDocument& shown, qsizetype notePosition, bool before = false) const;
    void scrollIntoView(int position);
    void flash(editing::TextRange range, bool fullWidth);
    void scrolled();
    void handleScroll();
    void writeFraction();
    void log(const QString& line) const;

    EditorCoordinator& coordinator_;
    QPointer<ParvaneTextView> textView_;
    QPointer<LineNumberGutterView> gutter_;
    std::function<void(const QString&)> log_;
    QPointer<FindState> findState_;
    std::vector<QMetaObject::Connection> findConnections_;

    std::vector<editing::TextRange> matches_;
    int current_ = 0;
    QTimer research_;
    QTimer lineFlash_;

    int scrollSuppressCount_ = 0;
    int scrollWrites_ = 0;
    std::optional<qint64> lastScrollWriteMs_;  // AppTimer::nowMs() of the last write
    AppTimer trailingWrite_;
};

}  // namespace ombrel
