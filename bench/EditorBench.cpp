// editor-bench
// The editor in the real document area, under the offscreen platform, on the generated notes of highlight-bench
// (10 KB, 1 MB of about 25,700 lines, 10 MB of about 257,700 lines). Prints, as ratios measured in the same run:
//  - typing: GUI time from a key press in the middle of the note until the event queue is idle and the repaint is
//    done, 50 keys (the pending write lands every ten): 1 MB median <= 2x the 10 KB median, 10 MB median <= 3x the
//    1 MB median; at 10 MB the 95th percentile within one frame (16 ms) and no key above 50 ms;
//  - the delayed write of 10 MB with the workspace's handling: <= 10 ms for an LF note, and for a CRLF note <= 3x a
//    plain copy of the same text;
//  - colouring: after opening a note (counted from its first paint) and after an appearance change, on 1 MB and
//    10 MB: no stall of the GUI thread above 16 ms until the note is fully coloured, the visible blocks coloured
//    within 100 ms, and the whole 10 MB pass <= 12x the 1 MB one;
//  - a "```" line typed at line 100,000 of the 10 MB note: input blocked <= 100 ms, fully coloured within 2 s;
//  - opening 1 MB and 10 MB notes to the first painted editor: <= 1.5x setPlainText of the same text into a bare
//    QPlainTextEdit plus its first paint, and 10 MB within 1.5 s; medians of rounds in which the two take turns
//    going first, so that both meet the process's memory in the same state;
//  - resident memory growth for one open 10 MB note and for a second one;
//  - find "note" in the 10 MB note within 100 ms of GUI time with at most 300 marks alive, and a step to the next
//    match and a scroll of one screen among its matches each within one frame (16 ms);
//  - after that find, setPlainText of the same text into the editor's document <= 2x into a fresh document (no
//    cursors of the matches left behind);
//  - the review of a proposal that changes 400 lines of the 1 MB note and of one that rewrites the whole 10 MB
//    note: the longest stall of the GUI thread while the diff is computed and shown (target <= 100 ms), and the
//    time until the 1 MB diff shows <= 2x the time to show the same rendering without computing it (medians of
//    rounds in which the two take turns going first, after the first review of the process, printed apart);
//  - wiki-link completion over the generated vault of 100,000 notes (made once under the temporary folder's
//    ombrel-editor-bench): the first "[[" after the index changed, names collected and prepared, within 100 ms,
//    and update(query) within 50 ms and at most 1.5x the prepared name matcher alone over the same names.
//  - notes that froze the editor, from the rust-web-src corpus (--work DIR: where it is, or is fetched into):
//    typing in 10 MB of real text with a line of accented words every 40 lines, composed and decomposed in turn,
//    the longest GUI stall per key and per hand-over of the text to the workspace (medians <= 16 ms, p95 <= 50 ms)
//    against the same on the 10 KB note; opening it to the first key handled (<= 1.5 s) against a bare
//    setPlainText, the resident memory it adds while open (<= 250 MB) and keeps once its tab is closed (<= 50 MB);
//    single lines of a megabyte ("[a](", "[x](", "![a](" repeated, minified JSON, real words, real text without
//    blanks) and one of five megabytes of words: opened and coloured with no stall above 100 ms and every key
//    within 50 ms, against a megabyte of short lines.
//  - keys in 1 MB and 10 MB of real text (the same corpus), from right after the note shows and again once its passes
//    are done, each followed by its hand-over: median and p95 per key beside the same keys in a bare QPlainTextEdit
//    holding the same text (median <= 1.2x the floor's, p95 < 50 ms), and how many keys copied the whole text.
//  - keys in a paragraph hard-wrapped over several lines of 10 KB of real text (the same corpus), words each ended
//    by a blank, each key followed by its colouring, spelling pass, hand-over, outline parse and save: the viewport
//    area painted per key beside the edited paragraph's (median <= the paragraph's), and the process's CPU per key
//    beside the same keys in a bare QPlainTextEdit with the same text and font, also up to the save alone, with the
//    idle process's CPU over the same pause; and the same keys at a typist's pace, in bursts of keys 200 ms apart
//    each followed by that pause, all the burst's CPU over its keys. The CPU ratios are reported, not judged: what a
//    user feels of them is the repainted area and the time per key, judged above. The view typed into has the
//    keyboard, so each side blinks its caret while it is typed into. The same keys in 10 MB of real text around
//    such a paragraph; on both sizes a line "key CPU at …" beside "bare field at …" (the GUI thread's share beside
//    each), each editor key's figure taking in whole the work it set off (its save, the note read back by the file
//    watcher, the outline's parse, the counts) however long past the pause it runs.
//  - the autosave after a key in generated notes of 1, 4 and 10 MB: the GUI thread's CPU, and the longest gap
//    between turns of its event loop, from just before the autosave comes due to the end of the save (its result
//    taken in); the CPU at 10 MB judged against 50 ms.
// `editor-bench --review` runs the review case alone, `editor-bench --freezes [--work DIR]` the notes that froze,
// `editor-bench --typing [--work DIR]` the keys in real text, `editor-bench --repaint [--work DIR]` the repaint per
// key, `editor-bench --keycost [--work DIR]` the repaint per key in 10 KB and in 10 MB, `editor-bench --autosave` the
// autosave's figures.
#include "app/platform/BackgroundWork.h"
#include "app/platform/FreedMemory.h"
#include "app/editor/CompletionRanker.h"
#include "app/editor/EditApprovalQueue.h"
#include "app/editor/EditorCoordinator.h"
#include "app/editor/EditorView.h"
#include "app/editor/MarkdownSyntaxHighlighter.h"
#include "app/editor/ParvaneTextView.h"
#include "app/editor/ProposalReview.h"
#include "app/editor/WikiLinkCompletionManager.h"
#include "app/platform/CoreConversions.h"
#include "app/platform/SpellChecker.h"
#include "app/shell/DetailPane.h"
#include "app/shell/DocumentArea.h"
#include "app/ui/AppBus.h"
#include "app/ui/DocumentAreaStates.h"
#include "tests/app/support/StandInDocumentViews.h"
#include "app/ui/FindState.h"
#include "app/ui/Theme.h"
#include "app/workspace/WorkspaceManager.h"
#include "bench/BenchSupport.h"
#include "bench/EventLoopWaits.h"
#include "bench/MarkdownCorpus.h"
#include "core/index/VaultIndex.h"

#include <QApplication>
#include <QFile>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <malloc.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <functional>
#include <string_view>

namespace {

using namespace ombrel;
using namespace ombrel::bench;

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Runs the event loop until `done` holds; returns the longest single turn of the loop meanwhile (a stall of the
// GUI thread) and, through `at`, when each of `marks` first held, in ms from the start.
struct Watch {
    double seconds = 0;
    double longestTurnMs = 0;
    std::vector<double> marksMs;
};
Watch runUntil(const std::function<bool()>& done, std::vector<std::function<bool()>> marks = {}, double limitSeconds = 60) {
    Watch watch;
    watch.marksMs.assign(marks.size(), -1);
    const auto start = Clock::now();
    auto last = Clock::now();
    while (!done() && secondsSince(start) < limitSeconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const auto now = Clock::now();
        watch.longestTurnMs = std::max(watch.longestTurnMs, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            if (watch.marksMs[i] < 0 && marks[i]()) watch.marksMs[i] = millisecondsSince(start);
        }
    }
    watch.seconds = secondsSince(start);
    return watch;
}

void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Sends `character`, a lower-case letter or a blank, to `to` as its key's press and release.
void typeKey(QWidget& to, char character) {
    const int key = character == ' ' ? int(Qt::Key_Space) : Qt::Key_A + (character - 'a');
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, Qt::NoModifier, QString(QChar(character)));
        QApplication::sendEvent(&to, &event);
    }
}

class Bench {
public:
    Bench() : workspace_(WorkspaceServices::production()) {
        views_ = makeStandInDocumentViews();
        EditorView::registerWith(*views_, EditorServices{SpellChecker::create(), nullptr, queue_, completion_.get()});
        auto* layout = new QVBoxLayout(&window_);
        layout->setContentsMargins(0, 0, 0, 0);
        pane_ = new DetailPane(workspace_, views_, bus_, &window_);
        layout->addWidget(pane_);
        window_.resize(1000, 800);
        window_.show();
        settle();
    }

    EditorView& editor() { return *static_cast<EditorView*>(pane_->documentArea()->editor()); }
    DocumentArea& area() { return *pane_->documentArea(); }
    ParvaneTextView& text() { return editor().textView(); }
    EditorDocument& shown() { return *editor().coordinator().shownDocument(); }
    WorkspaceManager& workspace() { return workspace_; }
    QWidget& window() { return window_; }

    bool styled() { return !MarkdownSyntaxHighlighter::isStyling(shown()); }
    void waitStyled() { runUntil([this] { return styled(); }); }
    void waitWritten() { runUntil([this] { return !editor().coordinator().isWritePending(); }); }

    // Ms to open `file` in a new tab and paint the editor once.
    double open(const FilePath& file) {
        const auto start = Clock::now();
        workspace_.documentTabs().openFileInNewTab(file);
        text().viewport()->repaint();
        return millisecondsSince(start);
    }

    // open(), then the tab closed once its note is coloured.
    double openAndClose(const FilePath& file) {
        const double ms = open(file);
        waitStyled();
        workspace_.documentTabs().closeDocument(*workspace_.documentTabs().activeDocumentID());
        settle();
        return ms;
    }

    // The first block on screen that carries formats: its first format's colour.
    QColor visibleColour() {
        QColor colour;
        text().forEachShownBlock(text().viewport()->height(), [&](const QTextBlock& block, const QRectF&) {
            const auto formats = block.layout()->formats();
            if (formats.isEmpty()) return true;
            colour = formats.front().format.foreground().color();
            return false;
        });
        return colour;
    }

    // Places the caret in the middle of a prose line near the middle of the note.
    void caretInTheMiddle() {
        const QString& mirror = shown().mirror();
        const qsizetype line = mirror.indexOf(u'\n', mirror.size() / 2) + 1;
        QTextCursor cursor(text().document());
        cursor.setPosition(int(line + 5));
        text().setTextCursor(cursor);
        text().setFocus();
        settle();
    }

    // GUI ms of one key: pressed, handled, the queue idle and the view repainted.
    double key(char letter) {
        const auto start = Clock::now();
        const quint64 copies = shown().wholeTextCopies();
        typeKey(text(), letter);
        // Over the key's own handling: a full colouring pass that the edits outran takes the text once more when it
        // ends, which may fall in the turns after the key but is no key's.
        copiesInLastKey = shown().wholeTextCopies() - copies;
        settle();
        return millisecondsSince(start);
    }
    quint64 copiesInLastKey = 0;

    std::vector<double> typeKeys(int count) {
        std::vector<double> ms;
        for (int i = 0; i < count; ++i) {
            ms.push_back(key(char('a' + i % 26)));
            if (i % 10 == 9) waitWritten();
        }
        return ms;
    }

    // The editors' approval queue, as the app has one.
    EditApprovalQueue& queue() const { return *queue_; }
    WikiLinkCompletionManager& completion() const { return *completion_; }

private:
    WorkspaceManager workspace_;
    std::shared_ptr<EditApprovalQueue> queue_ = std::make_shared<EditApprovalQueue>();
    std::unique_ptr<WikiLinkCompletionManager> completion_ = std::make_unique<WikiLinkCompletionManager>();
    AppBus bus_;
    std::shared_ptr<DocumentViewFactory> views_;
    QWidget window_;
    DetailPane* pane_ = nullptr;
};

FilePath writeNote(const QString& folder, const QString& name, const QString& text) {
    const QString path = folder + "/" + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    return FilePath::fromPath(path);
}

// Ms of setPlainText into a bare QPlainTextEdit of the editor's size, and its first paint.
double bareFloor(const QString& text) {
    QPlainTextEdit bare;
    bare.resize(1000, 700);
    bare.show();
    settle();
    const auto start = Clock::now();
    bare.setPlainText(text);
    bare.viewport()->repaint();
    return millisecondsSince(start);
}

const char* verdict(bool ok) { return ok ? "ok" : "MISSED"; }

// `text` with every `step`-th line changed, `count` lines at most.
QString withChangedLines(const QString& text, int step, int count) {
    QStringList lines = text.split(u'\n');
    for (int i = step / 2, changed = 0; i < lines.size() && changed < count; i += step, ++changed) lines[i] += " (revised)";
    return lines.join(u'\n');
}

// Ms to show a rendering, already made, in a diff view of the editor's size: the floor of a review.
double renderingFloor(ParvaneTextView& textView, const std::pair<QString, std::vector<DiffView::LineKind>>& rendering) {
    DiffView view(textView);
    view.resize(1000, 700);
    view.show();
    settle();
    const auto start = Clock::now();
    view.setLines(rendering.first, rendering.second);
    view.viewport()->repaint();
    return millisecondsSince(start);
}

// The review of a proposal, in the editor showing the note: 400 changed lines of the 1 MB note against the floor,
// and the whole 10 MB rewritten.
void reviewCase(Bench& bench, const QString& notes, const QString& medium, const FilePath& mediumFile,
                const QString& large, const FilePath& largeFile) {
    EditApprovalQueue* queue = &bench.queue();
    auto vault = std::make_shared<VaultIndex>(toStdString(notes));
    queue->setVaults({vault});
    // In the app the queue has read its vaults four times a second since launch: its connections are open.
    queue->refresh();
    int proposals = 0;
    struct Reviewed {
        double shownMs;
        double longestTurnMs;
        double tickMs;  // the queue's 250 ms tick while the proposal is pending and nothing moves, median
    };
    const auto review = [&](const FilePath& file, const QString& newText) {
        bench.workspace().documentTabs().openFile(file);
        settle();
        bench.waitStyled();
        EditProposal p;
        p.id = "bench-" + std::to_string(++proposals);
        p.path = toStdString(file.path());
        p.newContent = toStdString(newText);
        p.createdAt = proposals;
        vault->write([&](VaultStores& s) { s.proposals().insertProposal(p); });
        ProposalReview& r = bench.editor().review();
        const auto start = Clock::now();
        queue->refresh();
        const Watch shown = runUntil([&] {
            return r.isShowingDiff() && !r.isComputingDiff() && r.diffView() && r.diffView()->isVisible();
        });
        r.diffView()->viewport()->repaint();
        const double shownMs = millisecondsSince(start);
        std::vector<double> ticks;
        for (int i = 0; i < 9; ++i) {
            const auto tickStart = Clock::now();
            queue->refresh();
            ticks.push_back(millisecondsSince(tickStart));
        }
        std::sort(ticks.begin(), ticks.end());
        const Reviewed result{shownMs, shown.longestTurnMs, ticks[ticks.size() / 2]};
        r.rejectDiff();
        runUntil([&] { return !r.isShowingDiff(); });
        return result;
    };
    const QString mediumRevised = withChangedLines(medium, 64, 400);
    const Reviewed firstReview = review(mediumFile, mediumRevised);
    // Then rounds in which the review and the floor take turns going first, so that both meet the process's memory in
    // the same state: the first touch of a page costs about 14 us on this kind of machine, as much as the diff itself.
    constexpr int kReviewRounds = 5;
    const auto rendering =
        DiffView::render(editing::MyersDiff::lineDiffBounded(toU16View(medium), toU16View(mediumRevised)).ops);
    std::vector<double> reviewMs, floorMs, stallMs;
    for (int round = 0; round < kReviewRounds; ++round) {
        if (round % 2 == 1) floorMs.push_back(renderingFloor(bench.text(), rendering));
        const Reviewed again = review(mediumFile, mediumRevised);
        reviewMs.push_back(again.shownMs);
        stallMs.push_back(again.longestTurnMs);
        if (round % 2 == 0) floorMs.push_back(renderingFloor(bench.text(), rendering));
    }
    QString largeRewritten = large;
    largeRewritten.replace(u'e', u'E');
    const Reviewed largeReview = review(largeFile, largeRewritten);
    const double mediumMs = median(reviewMs), mediumFloorMs = median(floorMs);
    const double longestStallMs = std::max(firstReview.longestTurnMs, *std::max_element(stallMs.begin(), stallMs.end()));
    std::printf("review of 400 changed lines of 1 MB (medians of %d rounds taking turns with the floor): shown after "
                "%.0f ms; floor (the same rendering shown) %.0f ms; ratio %.2f (target <= 2) %s; first review in the "
                "process %.0f ms; longest stall %.1f ms (target <= 100) %s\n",
                kReviewRounds, mediumMs, mediumFloorMs, mediumMs / mediumFloorMs, verdict(mediumMs <= 2 * mediumFloorMs),
                firstReview.shownMs, longestStallMs, verdict(longestStallMs <= 100));
    std::printf("review of the whole 10 MB rewritten: shown after %.0f ms; longest stall %.1f ms (target <= 100) %s\n",
                largeReview.shownMs, largeReview.longestTurnMs, verdict(largeReview.longestTurnMs <= 100));
    std::printf("the approval queue's tick while a proposal waits (its ids read, not its contents): %.2f ms with 1 MB "
                "pending, %.2f ms with 10 MB\n",
                firstReview.tickMs, largeReview.tickMs);
    queue->setVaults({});
}

// ---- Keys in 1 MB and 10 MB of real text, from right after the note shows: each key followed by the pause in which
// the editor hands its text over (and the outline, the status line and the colouring take it), against the same keys
// in a bare QPlainTextEdit holding the same text, the two taking turns key by key.
void typingCase(Bench& bench, const QString& notes, const std::filesystem::path& vault) {
    constexpr int kKeys = 40;
    std::printf("typing in real text (rust-web-src notes joined from %s), %d keys mid-note in each round, a hand-over "
                "after each key; floor: the same keys in a bare QPlainTextEdit with the same text, taking turns:\n",
                vault.c_str(), kKeys);
    for (const auto& [name, size] : {std::pair{"1 MB", std::size_t(1'000'000)}, std::pair{"10 MB", std::size_t(10'000'000)}}) {
        const QString text = QString::fromStdString(corpusText(vault, size));
        QPlainTextEdit bare;
        bare.resize(1000, 700);
        bare.show();
        bare.setPlainText(text);
        const auto middle = [](const QString& in) { return int(in.indexOf(u'\n', in.size() / 2) + 1 + 5); };
        QTextCursor bareCaret(bare.document());
        bareCaret.setPosition(middle(text));
        bare.setTextCursor(bareCaret);
        settle();
        const auto bareKey = [&](char letter) {
            const auto start = Clock::now();
            typeKey(bare, letter);
            settle();
            return millisecondsSince(start);
        };

        bench.open(writeNote(notes, QStringLiteral("typing-%1.md").arg(qulonglong(size)), text));
        runUntil([&] { return !bench.shown().isLoading(); });
        bench.caretInTheMiddle();
        // Keys from right after the note shows, then again once its passes are done.
        for (const bool afterPasses : {false, true}) {
            if (afterPasses) {
                bench.waitStyled();
                bench.workspace().services().background->waitForIdle();
                settle();
            }
            // A hand-over copies the text out for the workspace; only copies while a key is handled count.
            quint64 copies = 0;
            std::vector<double> keys, floorKeys;
            for (int i = 0; i < kKeys; ++i) {
                keys.push_back(bench.key(char('a' + i % 26)));
                copies += bench.copiesInLastKey;
                bench.waitWritten();
                floorKeys.push_back(bareKey(char('a' + i % 26)));
            }
            const double keyMedian = median(keys), floorMedian = median(floorKeys), keyP95 = quantile(keys, 0.95);
            std::printf("  %s, %s: key median %.2f ms, p95 %.2f ms; floor median %.2f ms, p95 %.2f ms; median ratio "
                        "%.2f (target <= 1.2) %s; p95 (target < 50) %s; keys that copied the whole text: %llu\n",
                        name, afterPasses ? "once its passes are done" : "right after it shows", keyMedian, keyP95,
                        floorMedian, quantile(floorKeys, 0.95), keyMedian / floorMedian,
                        verdict(keyMedian <= 1.2 * floorMedian), verdict(keyP95 < 50), (unsigned long long)copies);
        }
        bench.workspace().documentTabs().closeDocument(*bench.workspace().documentTabs().activeDocumentID());
        settle();
    }
}

// ---- A key repaints what it changed: in 10 KB of real text, keys typed in the middle of a hard-wrapped paragraph,
// each followed by the pause in which its colouring, spelling pass, hand-over, outline parse and save run. The
// area of the editor's viewport painted per key beside the edited paragraph's, and the process's CPU per key beside
// the same keys in a bare QPlainTextEdit holding the same text in the same font, the two taking turns key by key.

// The paint events a widget receives: their summed area since the last reset, and the first one's.
class PaintProbe : public QObject {
public:
    explicit PaintProbe(QWidget& widget) : widget_(widget) { widget.installEventFilter(this); }
    ~PaintProbe() override { widget_.removeEventFilter(this); }
    qint64 pixels = 0;
    qint64 firstPixels = -1;
    void reset() {
        pixels = 0;
        firstPixels = -1;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            qint64 area = 0;
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region()) area += qint64(rect.width()) * rect.height();
            if (firstPixels < 0) firstPixels = area;
            pixels += area;
        }
        return false;
    }

private:
    QWidget& widget_;
};

// A QPlainTextEdit whose blocks' places can be read from outside.
class BareEdit : public QPlainTextEdit {
public:
    QRectF shownRect(const QTextBlock& block) const { return blockBoundingGeometry(block).translated(contentOffset()); }
};

double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Runs the event loop for `ms`, idle between events.
void idleFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The area of the viewport of `width` x `height` covered by the given blocks' rectangles, full width.
qint64 shownArea(const std::vector<QRectF>& rects, int width, int height) {
    QRegion region;
    for (const QRectF& rect : rects) region += QRect(0, int(rect.top()), width, int(std::ceil(rect.height())));
    region &= QRect(0, 0, width, height);
    qint64 area = 0;
    for (const QRect& rect : region) area += qint64(rect.width()) * rect.height();
    return area;
}

// In `text`, a line near its middle inside a paragraph of prose hard-wrapped over at least five lines, two of them
// with inline code (looks of its own for its pass to set): the offset of a word's end in that line, where the
// paragraph starts, its first line and its line count.
struct WrappedSpot {
    int caret = -1;
    int start = 0;
    int firstLine = 0;
    int lines = 0;
};
WrappedSpot wrappedParagraphSpot(const QString& text) {
    const QStringList lines = text.split(u'\n');
    static const QRegularExpression definition(QStringLiteral("^\\[[^\\]]*\\]:"));
    const auto prose = [&](int i) {
        if (i < 0 || i >= lines.size()) return false;
        const QString& line = lines[i];
        return line.size() > 20 && !QStringLiteral(" \t#>-*+|").contains(line.front()) && !line.front().isDigit() &&
               !line.startsWith(QStringLiteral("```")) && !line.contains(u'|') && !definition.match(line).hasMatch();
    };
    WrappedSpot best;
    int offset = 0;
    std::vector<int> starts;
    for (const QString& line : lines) {
        starts.push_back(offset);
        offset += int(line.size()) + 1;
    }
    for (int first = 0; first < lines.size(); ++first) {
        if (!prose(first) || prose(first - 1) || (first > 0 && !lines[first - 1].trimmed().isEmpty())) continue;
        int count = 0;
        int coded = 0;
        for (; prose(first + count); ++count) coded += lines[first + count].contains(u'`') ? 1 : 0;
        if (count < 5 || coded < 2) continue;
        const int line = first + count / 2;
        const int space = int(lines[line].indexOf(u' ', 8));
        if (space < 0) continue;
        const WrappedSpot spot{starts[std::size_t(line)] + space, starts[std::size_t(first)], first, count};
        if (best.caret < 0 || std::abs(spot.caret - text.size() / 2) < std::abs(best.caret - text.size() / 2)) best = spot;
    }
    return best;
}

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Runs the event loop, idle between events, until `done` holds.
void idleUntil(const std::function<bool()>& done) {
    while (!done()) idleFor(5);
}

// `size`: about how much of the corpus's whole lines around the paragraph the note holds (10 KB, 10 MB).
void repaintCase(Bench& bench, const QString& notes, const std::filesystem::path& vault, qsizetype size = 10'000) {
    constexpr int kKeys = 30;
    // The keys are words as they are typed, each ended by a blank: a word is spelled once it is left.
    constexpr std::string_view kTypedText = "a note typed in has words with blanks between them ";
    // Past all a key sets off: its spelling pass and hand-over 150 ms after it, the outline's parse 400 ms after the
    // hand-over and the save 1 s after it. Both sides get the same pause, and what the process does idle over it
    // counts on both. The CPU up to shortly before the save is also taken apart.
    constexpr int kSaveMs = EditorCoordinator::kWriteDelayMs + DocumentTabs::kAutosaveDelayMs;
    constexpr int kBeforeSaveMs = kSaveMs - 50;
    constexpr int kPauseMs = kSaveMs + 250;
    // `size` of whole lines of the corpus around such a paragraph.
    const QString corpus = QString::fromStdString(corpusText(vault, std::size_t(size) + 2'000'000));
    const WrappedSpot found = wrappedParagraphSpot(corpus);
    if (found.caret < 0) {
        std::printf("repaint per key: no hard-wrapped paragraph in the corpus\n");
        return;
    }
    const qsizetype half = size / 2;
    const qsizetype from = std::max<qsizetype>(corpus.lastIndexOf(u'\n', std::max<qsizetype>(found.start - half, 0)) + 1, 0);
    const qsizetype to = corpus.indexOf(u'\n', found.start + half);
    const QString text = corpus.mid(from, to < 0 ? -1 : to - from);
    const WrappedSpot spot = wrappedParagraphSpot(text);
    bench.open(writeNote(notes, QStringLiteral("repaint-%1.md").arg(qulonglong(size)), text));
    runUntil([&] { return !bench.shown().isLoading(); });
    bench.waitStyled();
    bench.workspace().services().background->waitForIdle();
    settle();
    ParvaneTextView& editor = bench.text();
    BareEdit bare;
    bare.resize(editor.size());
    bare.document()->setDefaultFont(editor.document()->defaultFont());
    bare.document()->setDocumentMargin(editor.document()->documentMargin());
    bare.setPlainText(text);
    bare.show();
    settle();
    // Its lines as wide as the editor's, so that the same keys wrap the same lines.
    bare.resize(bare.size() + editor.viewport()->size() - bare.viewport()->size());
    settle();
    for (QPlainTextEdit* view : {static_cast<QPlainTextEdit*>(&editor), static_cast<QPlainTextEdit*>(&bare)}) {
        QTextCursor caret(view->document());
        caret.setPosition(spot.caret);
        view->setTextCursor(caret);
        view->centerCursor();
    }
    editor.setFocus();
    idleFor(kPauseMs);
    const auto paragraphArea = [&](QPlainTextEdit& view, const std::function<QRectF(const QTextBlock&)>& rectOf) {
        std::vector<QRectF> rects;
        QTextBlock block = view.document()->findBlockByNumber(spot.firstLine);
        for (int i = 0; i < spot.lines && block.isValid(); ++i, block = block.next()) rects.push_back(rectOf(block));
        return shownArea(rects, view.viewport()->width(), view.viewport()->height());
    };
    const auto editorRect = [&](const QTextBlock& wanted) {
        QRectF found;
        editor.forEachShownBlock(editor.viewport()->height(), [&](const QTextBlock& block, const QRectF& rect) {
            if (block == wanted) found = rect;
            return !(block == wanted);
        });
        return found;
    };
    PaintProbe editorPaints(*editor.viewport()), barePaints(*bare.viewport());
    // The keys of the editor whose outline was parsed again, and whose note was saved, within their pause.
    int outlines = 0, saves = 0;
    int outlinedKeys = 0, savedKeys = 0;
    QObject counting;  // the counts end with this case
    QObject::connect(&bench.area().outlineState(), &OutlineState::headingsChanged, &counting, [&outlines] { ++outlines; });
    QObject::connect(&bench.workspace().documentTabs(), &DocumentTabs::fileSaved, &counting, [&saves] { ++saves; });
    DocumentTabs& tabs = bench.workspace().documentTabs();
    const FileWatcher& watcher = bench.area().fileWatcher();
    const auto finishKeyWork = [&] {
        idleUntil([&] { return !tabs.isAutosavePending(); });
        settle();  // the file watcher hears of the save, and reads the note back after a moment
        idleUntil([&] { return !watcher.isRearming() && !watcher.isReloadPending(); });
        bench.workspace().services().background->waitForIdle();
        settle();
    };
    struct Keys {
        std::vector<double> pixels, firstPixels, paragraph, cpu, beforeSave, guiCpu;
    } typed, floor;
    const auto press = [&](QPlainTextEdit& view, PaintProbe& probe, Keys& keys, char letter,
                           const std::function<QRectF(const QTextBlock&)>& rectOf) {
        // Typed into, a view has the keyboard and blinks its caret; the other one then does not.
        if (!view.hasFocus()) {
            view.activateWindow();
            view.setFocus();
            settle();
        }
        view.viewport()->repaint();  // nothing of before left to paint
        probe.reset();
        const double cpu = processCpuMs(), guiCpu = threadCpuMs();
        typeKey(view, letter);
        idleFor(kBeforeSaveMs);
        keys.beforeSave.push_back(processCpuMs() - cpu);
        idleFor(kPauseMs - kBeforeSaveMs);
        // A long note's save, its outline's parse and its counts may outlast the pause: the key's CPU takes them in
        // whole, and none of it falls on the other side's next key.
        if (&view == &editor) finishKeyWork();
        keys.cpu.push_back(processCpuMs() - cpu);
        keys.guiCpu.push_back(threadCpuMs() - guiCpu);
        keys.pixels.push_back(double(probe.pixels));
        keys.firstPixels.push_back(double(std::max<qint64>(probe.firstPixels, 0)));
        keys.paragraph.push_back(double(paragraphArea(view, rectOf)));
    };
    std::vector<double> idle, idleBeforeSave;
    for (int i = 0; i < kKeys; ++i) {
        const char letter = kTypedText[std::size_t(i) % kTypedText.size()];
        const int outlinesBefore = outlines, savesBefore = saves;
        press(editor, editorPaints, typed, letter, editorRect);
        outlinedKeys += outlines > outlinesBefore ? 1 : 0;
        savedKeys += saves > savesBefore ? 1 : 0;
        press(bare, barePaints, floor, letter, [&](const QTextBlock& block) { return bare.shownRect(block); });
        if (i % 3 == 0) {  // the process with no key, over the same pause
            const double cpu = processCpuMs();
            idleFor(kBeforeSaveMs);
            idleBeforeSave.push_back(processCpuMs() - cpu);
            idleFor(kPauseMs - kBeforeSaveMs);
            idle.push_back(processCpuMs() - cpu);
        }
    }
    // Keys at a typist's pace: bursts of keys kPaceMs apart, each burst followed by the pause in which what the last
    // key set off (outline, save) runs. Its CPU per key beside the bare editor's, the two taking turns by burst.
    constexpr int kPaceMs = 200;  // 60 words a minute
    constexpr int kBurstKeys = 20;
    constexpr int kBursts = 12;
    std::vector<double> paced, pacedFloor, pacedGui, pacedFloorGui;
    const auto burst = [&](QPlainTextEdit& view, std::vector<double>& perKey, std::vector<double>& guiPerKey) {
        view.activateWindow();
        view.setFocus();
        settle();
        const double cpu = processCpuMs(), guiCpu = threadCpuMs();
        for (int i = 0; i < kBurstKeys; ++i) {
            typeKey(view, kTypedText[std::size_t(i) % kTypedText.size()]);
            idleFor(kPaceMs);
        }
        idleFor(kPauseMs);
        if (&view == &editor) finishKeyWork();
        perKey.push_back((processCpuMs() - cpu) / kBurstKeys);
        guiPerKey.push_back((threadCpuMs() - guiCpu) / kBurstKeys);
    };
    for (int round = 0; round < kBursts; ++round) {
        if (round % 2 == 0) {
            burst(editor, paced, pacedGui);
            burst(bare, pacedFloor, pacedFloorGui);
        } else {
            burst(bare, pacedFloor, pacedFloorGui);
            burst(editor, paced, pacedGui);
        }
    }
    const double viewport = double(editor.viewport()->width()) * editor.viewport()->height();
    const double painted = median(typed.pixels), paragraph = median(typed.paragraph);
    const double cpu = median(typed.cpu), floorCpu = median(floor.cpu);
    std::printf("repaint per key (%lld KB of real text, %d keys in a styled paragraph hard-wrapped over %d lines, each "
                "followed by %d ms for its colouring, spelling, hand-over, outline and save; floor: a bare QPlainTextEdit "
                "with the same text and font, taking turns):\n",
                (long long)(text.size() / 1000), kKeys, spot.lines, kPauseMs);
    std::printf("  painted median %.0f px (first paint %.0f px) against the edited paragraph's %.0f px: %.2f (target "
                "<= 1) %s; %.1f%% of the viewport's %.0f px; floor painted %.0f px (first paint %.0f px) against its "
                "paragraph's %.0f px\n",
                painted, median(typed.firstPixels), paragraph, painted / paragraph, verdict(painted <= paragraph),
                100 * painted / viewport, viewport, median(floor.pixels), median(floor.firstPixels),
                median(floor.paragraph));
    std::printf("  CPU per key median %.2f ms, p95 %.2f ms; floor median %.2f ms, p95 %.2f ms; ratio %.2f\n", cpu,
                quantile(typed.cpu, 0.95), floorCpu, quantile(floor.cpu, 0.95), cpu / floorCpu);
    const double beforeSave = median(typed.beforeSave), floorBeforeSave = median(floor.beforeSave);
    std::printf("  of which up to the save (the first %d ms): median %.2f ms; floor median %.2f ms; ratio %.2f\n",
                kBeforeSaveMs, beforeSave, floorBeforeSave, beforeSave / floorBeforeSave);
    std::printf("  the process idle over the same pause: median %.2f ms (the first %d ms: %.2f ms); keys whose outline "
                "was parsed within their pause: %d of %d, whose note was saved: %d of %d\n",
                median(idle), kBeforeSaveMs, median(idleBeforeSave), outlinedKeys, kKeys, savedKeys, kKeys);
    const double pacedCpu = median(paced), pacedFloorCpu = median(pacedFloor);
    std::printf("  typed at a typist's pace (%d bursts of %d keys %d ms apart, each burst followed by the same pause; "
                "all its CPU over its keys): per key median %.2f ms; floor median %.2f ms; ratio %.2f\n",
                kBursts, kBurstKeys, kPaceMs, pacedCpu, pacedFloorCpu, pacedCpu / pacedFloorCpu);
    const QString label = size >= 1'000'000 ? QStringLiteral("%1 MB").arg(size / 1'000'000)
                                            : QStringLiteral("%1 KB").arg(size / 1'000);
    std::printf("key CPU at %s: %.2f ms per key with its hand-over and save (GUI thread %.2f ms), %.2f ms at a "
                "typist's pace (GUI thread %.2f ms); bare field at %s: %.2f ms per key (GUI thread %.2f ms), %.2f ms "
                "at a typist's pace (GUI thread %.2f ms)\n",
                qPrintable(label), cpu, median(typed.guiCpu), pacedCpu, median(pacedGui), qPrintable(label),
                floorCpu, median(floor.guiCpu), pacedFloorCpu, median(pacedFloorGui));
    bench.waitWritten();
    bench.workspace().documentTabs().closeDocument(*bench.workspace().documentTabs().activeDocumentID());
    settle();
}

// ---- The autosave of a long note after a key: the window's thread from just before the autosave comes due to the
// end of the save (its result taken in): its CPU in some rounds, the longest gap between turns of its event loop
// (a 1 ms timer's) in the others, as the meter's own turns cost CPU.
void autosaveCase(Bench& bench, const QString& notes) {
    constexpr int kRounds = 5;
    DocumentTabs& tabs = bench.workspace().documentTabs();
    std::printf("autosave after a key (generated notes; %d rounds each of the GUI thread's CPU and of its longest "
                "event-loop gap, from 100 ms before the autosave comes due to the save's end):\n",
                kRounds);
    for (const std::size_t size : {std::size_t(1'000'000), std::size_t(4'000'000), std::size_t(10'000'000)}) {
        bench.open(writeNote(notes, QStringLiteral("autosave-%1.md").arg(qulonglong(size)), toQString(generatedNote(size))));
        runUntil([&] { return !bench.shown().isLoading(); });
        bench.waitStyled();
        bench.workspace().services().background->waitForIdle();
        settle();
        bench.caretInTheMiddle();
        int saves = 0;
        QObject counting;
        QObject::connect(&tabs, &DocumentTabs::fileSaved, &counting, [&saves] { ++saves; });
        StallMeter meter;
        std::vector<double> cpu, gaps;
        for (int round = 0; round < 2 * kRounds; ++round) {
            const bool gapRound = round % 2 == 1;
            typeKey(bench.text(), char('a' + round));
            idleUntil([&] { return !bench.editor().coordinator().isWritePending(); });  // the hand-over
            idleFor(DocumentTabs::kAutosaveDelayMs - 100);
            const int before = saves;
            if (gapRound) meter.start();
            const double start = threadCpuMs();
            idleUntil([&] { return saves > before && !tabs.isAutosavePending(); });
            const double used = threadCpuMs() - start;
            if (gapRound) gaps.push_back(meter.stop());
            else cpu.push_back(used);
            bench.workspace().services().background->waitForIdle();
            settle();
        }
        std::printf("autosave of %zu MB: GUI-thread CPU median %.1f ms (max %.1f), longest event-loop gap median %.1f ms "
                    "(max %.1f)%s\n",
                    size / 1'000'000, median(cpu), *std::max_element(cpu.begin(), cpu.end()), median(gaps),
                    *std::max_element(gaps.begin(), gaps.end()),
                    size == 10'000'000 ? (median(cpu) <= 50 ? " (target: CPU <= 50) ok" : " (target: CPU <= 50) MISSED")
                                       : "");
        tabs.closeDocument(*tabs.activeDocumentID());
        settle();
    }
}

// ---- Notes that froze the editor: real text with accented letters, single lines of megabytes

struct Stalls {
    double openMs = 0;        // the open itself, to the first paint
    double colouringMs = 0;   // the longest turn until fully coloured
    double firstKeyMs = 0;    // from the start of the open to the first key handled
    double longestKeyMs = 0;  // of keys typed at the end of the note and in its middle
};

// Opens `file` in a new tab, lets it colour, types ten keys at its end and ten in its middle, and closes it.
Stalls openColourAndType(Bench& bench, const FilePath& file) {
    Stalls stalls;
    const auto start = Clock::now();
    stalls.openMs = bench.open(file);
    bench.text().setFocus();
    // At once: the rest of a long note may still be coming in. The key's whole time (its turns included) counts
    // as a stall of the opening.
    const double firstKeyMs = bench.key('k');
    stalls.firstKeyMs = millisecondsSince(start);
    stalls.colouringMs = std::max(firstKeyMs, runUntil([&] { return bench.styled(); }).longestTurnMs);
    for (const bool atEnd : {true, false}) {
        QTextCursor cursor(bench.text().document());
        cursor.setPosition(atEnd ? bench.text().document()->characterCount() - 1
                                 : int(bench.shown().mirror().size() / 2));
        bench.text().setTextCursor(cursor);
        settle();
        for (int i = 0; i < 10; ++i) stalls.longestKeyMs = std::max(stalls.longestKeyMs, bench.key(char('a' + i)));
    }
    bench.waitWritten();
    bench.workspace().documentTabs().closeDocument(*bench.workspace().documentTabs().activeDocumentID());
    settle();
    return stalls;
}

void freezesCase(Bench& bench, const QString& notes, const std::filesystem::path& vault, const FilePath& smallFile,
                 const QString& medium) {
    std::printf("notes that froze the editor (rust-web-src corpus from %s):\n", vault.c_str());

    // Typing in 10 MB of real text with accents in both forms: the stall of each key, and of the hand-over of the
    // text to the workspace that follows it, against the same on the 10 KB note.
    const std::string realUtf8 = accentedText(vault, 10'000'000);
    const QString real = QString::fromStdString(realUtf8);
    const FilePath realFile = writeNote(notes, "real-accented.md", real);
    const auto typeWithHandOvers = [&](const FilePath& file) {
        bench.workspace().documentTabs().openFile(file);
        settle();
        bench.waitStyled();
        bench.caretInTheMiddle();
        std::pair<std::vector<double>, std::vector<double>> ms;
        for (int i = 0; i < 40; ++i) {
            ms.first.push_back(bench.key(char('a' + i % 26)));
            ms.second.push_back(runUntil([&] { return !bench.editor().coordinator().isWritePending(); }).longestTurnMs);
        }
        return ms;
    };
    const auto [smallKeys, smallHandOvers] = typeWithHandOvers(smallFile);
    const auto [keys, handOvers] = typeWithHandOvers(realFile);
    std::printf("  typing in %lld KB of real text with %lld accented lines: longest stall per key median %.1f ms, p95 "
                "%.1f ms; per hand-over median %.1f ms, p95 %.1f ms (targets: medians <= 16, p95 <= 50) %s; floor (the "
                "10 KB note): per key median %.1f ms, per hand-over median %.1f ms\n",
                (long long)(real.size() / 1000), (long long)accentedLines(realUtf8), median(keys),
                quantile(keys, 0.95), median(handOvers), quantile(handOvers, 0.95),
                verdict(median(keys) <= 16 && median(handOvers) <= 16 && quantile(keys, 0.95) <= 50 &&
                        quantile(handOvers, 0.95) <= 50),
                median(smallKeys), median(smallHandOvers));
    bench.workspace().documentTabs().closeDocument(*bench.workspace().documentTabs().activeDocumentID());
    settle();

    // Opening it afresh: the first key handled against a bare setPlainText of the same text, each after the memory
    // freed so far was given back; then the resident memory the open note adds, and what stays once its tab closed.
    const auto fromGivenBackMemory = [&bench] {
        settle();
        bench.workspace().services().background->waitForIdle();
        malloc_trim(0);
        return residentMegabytes();
    };
    fromGivenBackMemory();
    const Stalls opened = openColourAndType(bench, writeNote(notes, "real-accented-again.md", real));
    fromGivenBackMemory();
    const double floorMs = bareFloor(real);
    const FilePath realThird = writeNote(notes, "real-accented-third.md", real);
    const double beforeMb = fromGivenBackMemory();
    bench.open(realThird);
    bench.waitStyled();
    settle();
    bench.workspace().services().background->waitForIdle();
    const double openMb = residentMegabytes() - beforeMb;
    bench.workspace().documentTabs().closeDocument(*bench.workspace().documentTabs().activeDocumentID());
    settle();
    bench.workspace().services().background->waitForIdle();  // the editor gives the freed memory back on a worker
    const double closedMb = residentMegabytes() - beforeMb;
    std::printf("  opening it: first key handled after %.0f ms (target <= 1500) %s, first paint after %.0f ms; floor "
                "(bare setPlainText + first paint) %.0f ms, ratio %.2f; resident memory while open +%.0f MB (target <= "
                "250) %s, once its tab is closed %+.0f MB (target <= 50) %s\n",
                opened.firstKeyMs, verdict(opened.firstKeyMs <= 1500), opened.openMs, floorMs, opened.firstKeyMs / floorMs,
                openMb, verdict(openMb <= 250), closedMb, verdict(closedMb <= 50));

    // Single lines of a megabyte and one of five, against a megabyte of short lines.
    const FilePath linesFile = writeNote(notes, "short-lines.md", medium);
    const Stalls floor = openColourAndType(bench, linesFile);
    const struct {
        const char* name;
        QString text;
    } lines[] = {
        {"1 MB of \"[a](\"", QStringLiteral("[a](").repeated(250'000)},
        {"1 MB of \"[x](\"", QStringLiteral("[x](").repeated(250'000)},
        {"1 MB of \"![a](\"", QStringLiteral("![a](").repeated(200'000)},
        {"1 MB of minified JSON", QString::fromStdString(jsonLine(vault, 1'000'000))},
        {"1 MB of words", QString::fromStdString(corpusLine(vault, 1'000'000, true))},
        {"1 MB without blanks", QString::fromStdString(corpusLine(vault, 1'000'000, false))},
        {"5 MB of words", QString::fromStdString(corpusLine(vault, 5'000'000, true))},
    };
    int file = 0;
    for (const auto& line : lines) {
        const Stalls stalls = openColourAndType(bench, writeNote(notes, QStringLiteral("line-%1.md").arg(++file), line.text));
        const double longest = std::max(stalls.openMs, stalls.colouringMs);
        std::printf("  one line, %s: opened %.0f ms and coloured with stalls up to %.0f ms (target <= 100) %s; keys up "
                    "to %.1f ms (target <= 50) %s; floor (1 MB of short lines): opened %.0f ms, stalls up to %.0f ms, "
                    "keys up to %.1f ms\n",
                    line.name, stalls.openMs, longest, verdict(longest <= 100), stalls.longestKeyMs,
                    verdict(stalls.longestKeyMs <= 50), floor.openMs, std::max(floor.openMs, floor.colouringMs),
                    floor.longestKeyMs);
    }
}

}  // namespace

int main(int argc, char** argv) {
    mapLargeBlocksApart();  // as the app does
    QTemporaryDir home;
    ::setenv("HOME", qPrintable(home.path()), 1);
    ::setenv("XDG_CONFIG_HOME", qPrintable(home.path() + "/.config"), 1);
    ::setenv("XDG_DATA_HOME", qPrintable(home.path() + "/.local/share"), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    Theme::applyAppearance(false);

    const QString notes = home.path() + "/notes";
    QDir().mkpath(notes);
    const QString small = toQString(generatedNote(10'000)), medium = toQString(generatedNote(1'000'000)),
                  large = toQString(generatedNote(10'000'000));
    QString largeCrlf = large;
    largeCrlf.replace("\n", "\r\n");
    const FilePath smallFile = writeNote(notes, "small.md", small), mediumFile = writeNote(notes, "medium.md", medium),
                   largeFile = writeNote(notes, "large.md", large), crlfFile = writeNote(notes, "large-crlf.md", largeCrlf);

    std::filesystem::path work = defaultRustWebWork();
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--work") work = argv[i + 1];
    }

    Bench bench;
    // --review: the review case alone, in a process that has opened nothing else.
    if (app.arguments().contains(QStringLiteral("--review"))) {
        reviewCase(bench, notes, medium, mediumFile, large, largeFile);
        return 0;
    }
    // --typing: the keys in real text alone; --repaint: what a key repaints, alone; --freezes: the notes that froze
    // the editor alone. Each after the small note is open and coloured.
    const std::pair<const char*, std::function<void()>> alone[] = {
        {"--typing", [&] { typingCase(bench, notes, rustWebVault(work)); }},
        {"--repaint", [&] { repaintCase(bench, notes, rustWebVault(work)); }},
        {"--keycost", [&] {
             repaintCase(bench, notes, rustWebVault(work), 10'000);
             repaintCase(bench, notes, rustWebVault(work), 10'000'000);
         }},
        {"--autosave", [&] { autosaveCase(bench, notes); }},
        {"--freezes", [&] { freezesCase(bench, notes, rustWebVault(work), smallFile, medium); }},
    };
    for (const auto& [flag, run] : alone) {
        if (!app.arguments().contains(QString::fromLatin1(flag))) continue;
        bench.workspace().documentTabs().openFile(smallFile);
        settle();
        bench.waitStyled();
        run();
        return 0;
    }

    bench.workspace().documentTabs().openFile(smallFile);
    settle();
    bench.waitStyled();

    // ---- The first opens, in a fresh process, and the colouring that follows (counted from the first paint)
    struct Opened {
        double ms;
        Watch colouring;
    };
    std::map<QString, Opened> opened;
    double firstLargeMb = 0;
    for (const auto& [name, file] : {std::pair{QString("1 MB"), mediumFile}, std::pair{QString("10 MB"), largeFile}}) {
        const double beforeMb = residentMegabytes();
        const double ms = bench.open(file);
        const Watch colouring = runUntil([&] { return bench.styled(); }, {[&] { return bench.visibleColour().isValid(); }});
        if (name == "10 MB") firstLargeMb = residentMegabytes() - beforeMb;
        opened[name] = {ms, colouring};
    }
    std::printf("colouring after opening:\n");
    for (const char* name : {"1 MB", "10 MB"}) {
        const Watch& w = opened[name].colouring;
        std::printf("  %s: visible blocks after %.0f ms (target <= 100) %s; fully coloured after %.0f ms; longest stall "
                    "%.1f ms (target <= 16) %s\n",
                    name, w.marksMs[0], verdict(w.marksMs[0] >= 0 && w.marksMs[0] <= 100), w.seconds * 1000,
                    w.longestTurnMs, verdict(w.longestTurnMs <= 16));
    }
    std::printf("  whole pass 10 MB / 1 MB: %.2f (target <= 12) %s\n",
                opened["10 MB"].colouring.seconds / opened["1 MB"].colouring.seconds,
                verdict(opened["10 MB"].colouring.seconds <= 12 * opened["1 MB"].colouring.seconds));

    // ---- Memory: one 10 MB note open, then a second one (before anything else was opened and closed, so that
    // the growth is not paid from memory given back)
    const double beforeMb = residentMegabytes();
    const double crlfOpenMs = bench.open(crlfFile);
    bench.waitStyled();
    const double afterSecondMb = residentMegabytes();
    std::printf("memory (resident growth, open and coloured): a %lld KB note %.0f MB; a second one of %lld KB (CRLF, %.0f ms "
                "to open) %.0f MB; %.0f MB resident in all\n",
                (long long)(large.size() / 1000), firstLargeMb, (long long)(largeCrlf.size() / 1000), crlfOpenMs,
                afterSecondMb - beforeMb, afterSecondMb);

    // ---- Typing in the middle of each note
    std::map<QString, std::vector<double>> typed;
    const std::pair<QString, FilePath> typingNotes[] = {{"10 KB", smallFile}, {"1 MB", mediumFile}, {"10 MB", largeFile}};
    for (const auto& [name, file] : typingNotes) {
        bench.workspace().documentTabs().openFile(file);
        settle();
        bench.waitStyled();
        bench.caretInTheMiddle();
        typed[name] = bench.typeKeys(50);
        bench.waitWritten();
    }
    const double small50 = median(typed["10 KB"]), medium50 = median(typed["1 MB"]), large50 = median(typed["10 MB"]);
    const double largeP95 = quantile(typed["10 MB"], 0.95);
    const double largeMax = *std::max_element(typed["10 MB"].begin(), typed["10 MB"].end());
    std::printf("typing (50 keys mid-note, median ms): 10 KB %.2f; 1 MB %.2f (ratio %.2f, target <= 2) %s; 10 MB %.2f "
                "(ratio to 1 MB %.2f, target <= 3) %s\n",
                small50, medium50, medium50 / small50, verdict(medium50 <= 2 * small50), large50, large50 / medium50,
                verdict(large50 <= 3 * medium50));
    std::printf("  10 MB: 95th percentile %.2f ms (target <= 16) %s; longest key %.2f ms (target <= 50) %s\n", largeP95,
                verdict(largeP95 <= 16), largeMax, verdict(largeMax <= 50));

    // ---- The delayed write of 10 MB, with the workspace's handling
    const auto writeMs = [&](const FilePath& file) {
        bench.workspace().documentTabs().openFile(file);
        settle();
        bench.waitStyled();
        bench.caretInTheMiddle();
        std::vector<double> ms;
        for (int i = 0; i < 5; ++i) {
            bench.key('w');
            const auto start = Clock::now();
            bench.editor().flushPendingText();
            ms.push_back(millisecondsSince(start));
            bench.waitWritten();
        }
        return median(ms);
    };
    const double lfWrite = writeMs(largeFile);
    const double crlfWrite = writeMs(crlfFile);
    const QString& crlfText = bench.workspace().documentTabs().currentFileText();
    // As the write makes its text: into new memory, while the texts written before are still held (by the
    // workspace and the views that show them).
    std::vector<QString> held;
    const double copyMs =
        interleavedMedians(5, {[&] { held.push_back(QString(crlfText.constData(), crlfText.size())); }})[0];
    held.clear();
    std::printf("write of 10 MB: LF note %.2f ms (target <= 10) %s; CRLF note %.2f ms, a plain copy %.2f ms, ratio %.2f "
                "(target <= 3) %s\n",
                lfWrite, verdict(lfWrite <= 10), crlfWrite, copyMs, crlfWrite / copyMs, verdict(crlfWrite <= 3 * copyMs));

    // ---- An appearance change on open 1 MB and 10 MB notes
    std::map<QString, Watch> appearance;
    for (const auto& [name, file] : {std::pair{QString("1 MB"), mediumFile}, std::pair{QString("10 MB"), largeFile}}) {
        bench.workspace().documentTabs().openFile(file);
        settle();
        bench.waitStyled();
        const QColor before = bench.visibleColour();
        Theme::applyAppearance(!Theme::isDark());
        // Done once the visible colours have changed too: the request may still be on its way when this starts.
        appearance[name] = runUntil([&] { return bench.styled() && bench.visibleColour() != before; },
                                    {[&] { return bench.visibleColour() != before; }});
    }
    Theme::applyAppearance(false);
    for (const char* name : {"1 MB", "10 MB"}) {
        const Watch& w = appearance[name];
        std::printf("appearance change, %s: visible blocks after %.0f ms (target <= 100) %s; fully coloured after %.0f ms; "
                    "longest stall %.1f ms (target <= 16) %s\n",
                    name, w.marksMs[0], verdict(w.marksMs[0] >= 0 && w.marksMs[0] <= 100), w.seconds * 1000,
                    w.longestTurnMs, verdict(w.longestTurnMs <= 16));
    }
    std::printf("  whole pass 10 MB / 1 MB: %.2f (target <= 12) %s\n",
                appearance["10 MB"].seconds / appearance["1 MB"].seconds,
                verdict(appearance["10 MB"].seconds <= 12 * appearance["1 MB"].seconds));

    // ---- A fence typed at line 100,000 of the 10 MB note
    bench.workspace().documentTabs().openFile(largeFile);
    settle();
    bench.waitStyled();
    {
        QTextCursor cursor(bench.text().document()->findBlockByNumber(99'999));
        bench.text().setTextCursor(cursor);
        settle();
        double blocked = 0;
        const auto start = Clock::now();
        for (const char* keyText : {"`", "`", "`"}) {
            const auto keyStart = Clock::now();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_QuoteLeft, Qt::NoModifier, QString::fromLatin1(keyText));
            QApplication::sendEvent(&bench.text(), &press);
            settle();
            blocked = std::max(blocked, millisecondsSince(keyStart));
        }
        const Watch fence = runUntil([&] { return bench.styled(); });
        const double styledMs = millisecondsSince(start);
        std::printf("a fence typed at line 100,000 of 10 MB: input blocked at most %.0f ms (target <= 100) %s; fully "
                    "coloured after %.0f ms (target <= 2000) %s; longest stall meanwhile %.1f ms\n",
                    blocked, verdict(blocked <= 100), styledMs, verdict(styledMs <= 2000), fence.longestTurnMs);
    }
    bench.waitWritten();

    // ---- Find "note" in the 10 MB note, then a step to the next match and a scroll of one screen
    {
        FindState& find = bench.area().findState();
        find.show();
        settle();
        auto start = Clock::now();
        find.setQuery(QStringLiteral("note"));
        settle();
        const double searchMs = millisecondsSince(start);
        const qsizetype marks = bench.text().overlay(PersistentTextCheckingTextView::Overlay::find).size();
        start = Clock::now();
        find.next();
        bench.text().viewport()->repaint();
        settle();
        const double nextMs = millisecondsSince(start);
        QScrollBar* bar = bench.text().verticalScrollBar();
        start = Clock::now();
        bar->setValue(bar->value() + bar->pageStep());
        bench.text().viewport()->repaint();
        settle();
        const double scrollMs = millisecondsSince(start);
        std::printf("find \"note\" in 10 MB: %lld matches in %.0f ms of GUI time (target <= 100) %s, %lld marks alive "
                    "(target <= 300) %s; next match %.1f ms (target <= 16) %s; one screen scrolled %.1f ms (target <= 16) "
                    "%s\n",
                    static_cast<long long>(find.matchCount()), searchMs, verdict(searchMs <= 100),
                    static_cast<long long>(marks), verdict(marks <= 300), nextMs, verdict(nextMs <= 16), scrollMs,
                    verdict(scrollMs <= 16));

        // The same text set again into the editor's document, the find still open, against a fresh document: the
        // matches must leave no cursors behind that each change of the text has to move. The editor's own reactions
        // to the change are held off, so that the two differ only in what the documents hold.
        std::vector<double> againMs, freshMs;
        QTextDocument* shownDocument = bench.text().document();
        for (int round = 0; round < 3; ++round) {
            {
                const QSignalBlocker quiet(shownDocument);
                start = Clock::now();
                shownDocument->setPlainText(large);
                againMs.push_back(millisecondsSince(start));
            }
            QTextDocument fresh;
            fresh.setDocumentLayout(new QPlainTextDocumentLayout(&fresh));
            start = Clock::now();
            fresh.setPlainText(large);
            freshMs.push_back(millisecondsSince(start));
        }
        const double again = median(againMs), freshDocument = median(freshMs);
        std::printf("  setPlainText of the same 10 MB afterwards: %.0f ms; a fresh document %.0f ms; ratio %.2f "
                    "(target <= 2) %s\n",
                    again, freshDocument, again / freshDocument, verdict(again <= 2 * freshDocument));
        find.setVisible(false);
        settle();
    }

    reviewCase(bench, notes, medium, mediumFile, large, largeFile);
    typingCase(bench, notes, rustWebVault(work));
    repaintCase(bench, notes, rustWebVault(work));
    repaintCase(bench, notes, rustWebVault(work), 10'000'000);
    autosaveCase(bench, notes);
    freezesCase(bench, notes, rustWebVault(work), smallFile, medium);

    // ---- Wiki-link completion over a vault of 100,000 notes: the first "[[" typed after the index changed (the
    // names collected and prepared), then the ranking of queries over them. The vault and its index are made once
    // in a work folder and reused by later runs; the index is copied to where the workspace looks for it.
    {
        namespace fs = std::filesystem;
        const fs::path work = fs::temp_directory_path() / "ombrel-editor-bench";
        fs::create_directories(work);
        const fs::path vault = generatedVault(work, 100'000);
        const std::string builtDirectory = (work / "indexes").string();
        {
            VaultIndex index(vault.string(), builtDirectory);
            index.indexAllFiles(false);  // a no-change pass once the index exists
        }
        const fs::path built = VaultIndex::databasePath(vault.string(), builtDirectory);
        const fs::path target = VaultIndex::databasePath(vault.string(), VaultIndex::indexDirectory());
        fs::create_directories(target.parent_path());
        fs::copy_file(built, target, fs::copy_options::overwrite_existing);
        const qint64 revision = bench.workspace().indexDriver().vaultIndexRevision();
        if (!bench.workspace().locationList().addLocation(FilePath::fromPath(toQString(vault.string())))) {
            std::fprintf(stderr, "cannot add the vault %s\n", vault.c_str());
            return 1;
        }
        runUntil(
            [&] {
                return bench.workspace().indexDriver().passesInFlight() == 0 &&
                       bench.workspace().indexDriver().vaultIndexRevision() != revision;
            },
            {}, 600);
        settle();

        bench.workspace().documentTabs().openFile(smallFile);
        settle();
        bench.waitStyled();
        QTextCursor end(bench.text().document());
        end.movePosition(QTextCursor::End);
        bench.text().setTextCursor(end);
        bench.text().setFocus();
        QKeyEvent newLine(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(&bench.text(), &newLine);
        settle();
        const auto bracket = [&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_BracketLeft, Qt::NoModifier, QStringLiteral("["));
            QApplication::sendEvent(&bench.text(), &press);
        };
        WikiLinkCompletionManager& completion = bench.completion();
        bracket();
        settle();
        auto start = Clock::now();
        bracket();
        settle();
        const double firstMs = millisecondsSince(start);
        const std::size_t names = completion.allFiles().size();
        const bool opened = completion.isVisible() && !completion.items().empty();

        const QString queries[] = {"p", "pl", "mtg", "plan", "proj", "Meeting 4", "research 123", "idea 5000",
                                   "draft 99999", "zzqx"};
        double slowest = 0;
        QString slowestQuery;
        std::vector<double> updateMs;
        for (const QString& query : queries) {
            std::vector<double> ms;
            for (int round = 0; round < 5; ++round) {
                start = Clock::now();
                completion.update(query);
                ms.push_back(millisecondsSince(start));
            }
            updateMs.push_back(median(ms));
            if (median(ms) > slowest) {
                slowest = median(ms);
                slowestQuery = query;
            }
        }
        completion.hide();
        // Where the first "[[" goes: the names read from the index, and prepared by a ranker of their own.
        std::vector<double> readMs, prepareMs;
        std::unique_ptr<CompletionRanker> ranker;
        for (int round = 0; round < 3; ++round) {
            start = Clock::now();
            std::vector<std::string> read;
            for (const auto& index : bench.workspace().locationList().vaultsInSidebarOrder()) {
                for (NoteName& note : index->allNoteNames()) read.push_back(std::move(note.filename));
            }
            readMs.push_back(millisecondsSince(start));
            ranker = CompletionRanker::makeFuzzy();
            start = Clock::now();
            ranker->prepare(read);
            prepareMs.push_back(millisecondsSince(start));
        }
        // update(query) against its floor: the prepared matcher alone ranking the same names for the same query.
        std::vector<double> overFloor;
        for (std::size_t q = 0; q < std::size(queries); ++q) {
            std::vector<double> ms;
            for (int round = 0; round < 5; ++round) {
                start = Clock::now();
                ranker->rank(queries[q], WikiLinkCompletionManager::kMaximumItems);
                ms.push_back(millisecondsSince(start));
            }
            overFloor.push_back(updateMs[q] / median(ms));
        }
        const double worstOverFloor = *std::max_element(overFloor.begin(), overFloor.end());
        std::printf("completion update(query) against the prepared matcher alone over the same names: median %.2fx, "
                    "worst %.2fx (target <= 1.5x) %s\n",
                    median(overFloor), worstOverFloor, verdict(median(overFloor) <= 1.5));
        std::printf("completion over %zu note names: first \"[[\" after the index changed %.0f ms (target <= 100) %s%s "
                    "(reading the names from the index alone %.0f ms, preparing them %.0f ms); update(query) slowest "
                    "median %.1f ms for \"%s\" (target <= 50) %s\n",
                    names, firstMs, verdict(opened && firstMs <= 100), opened ? "" : " (the list did not open)",
                    median(readMs), median(prepareMs), slowest, qPrintable(slowestQuery), verdict(slowest <= 50));
        bench.waitWritten();
        for (const BookmarkedLocation& location :
             QList<BookmarkedLocation>(bench.workspace().locationList().locations())) {
            bench.workspace().locationList().removeLocation(location);
        }
        settle();
    }

    // ---- Opening against the floor, last, so that the memory the rounds give back changes no figure above. The two
    // take turns going first, each round on copies of the notes (a note already open would only be switched to),
    // the editor's tab closed again once coloured.
    constexpr int kOpenRounds = 5;
    const FilePath mediumCopy = writeNote(notes, "medium-again.md", medium), largeCopy = writeNote(notes, "large-again.md", large);
    struct Compared {
        QString name;
        FilePath file;
        const QString& text;
        std::vector<double> editorMs, floorMs;
    };
    std::vector<Compared> compared{{"1 MB", mediumCopy, medium, {}, {}}, {"10 MB", largeCopy, large, {}, {}}};
    for (int round = 0; round < kOpenRounds; ++round) {
        for (Compared& c : compared) {
            if (round % 2 == 0) c.editorMs.push_back(bench.openAndClose(c.file));
            c.floorMs.push_back(bareFloor(c.text));
            if (round % 2 == 1) c.editorMs.push_back(bench.openAndClose(c.file));
        }
    }
    std::printf("open (to the first painted editor; medians of %d rounds taking turns with the floor):\n", kOpenRounds);
    for (const Compared& c : compared) {
        const double editorMs = median(c.editorMs), floorMs = median(c.floorMs);
        std::printf("  %s: %.0f ms; floor (bare setPlainText + first paint) %.0f ms; ratio %.2f (target <= 1.5) %s; "
                    "first open in the process %.0f ms\n",
                    qPrintable(c.name), editorMs, floorMs, editorMs / floorMs, verdict(editorMs <= 1.5 * floorMs),
                    opened[c.name].ms);
    }
    std::printf("  10 MB within 1.5 s: %s\n", verdict(median(compared[1].editorMs) <= 1500));
    return 0;
}
