// highlight-bench
// The editor's text algorithms on generated notes of 10 KB, 1 MB and 10 MB (front matter, a fence about every 50
// lines, "$$" blocks, tasks, tables, quotes and inline bold, italic, code, wiki-links, tags, links and highlights).
// Prints, as ratios measured in the same run:
//  - a full pass over 1 MB against its floor, the 25 row expressions matched over the same text and nothing else
//    (target <= 1.5);
//  - the full pass over 10 MB against the one over 1 MB (target <= 12: linear growth);
//  - a paragraph pass for a keystroke in the middle of the 1 MB and the 10 MB note against the same on 10 KB
//    (target <= 1.5);
//  - the bounded line diff with 400 changed lines on 20,000 and on 200,000 lines (target <= 10), and a whole
//    rewrite of 10,000 lines that hits the cap, in a child process of its own (target within 1 s and 150 MB).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/editing/HighlightPatterns.h"
#include "core/editing/MarkdownHighlightRules.h"
#include "core/editing/MyersDiff.h"
#include "core/parse/Regex.h"

namespace {

using namespace ombrel;
using namespace ombrel::bench;
using namespace ombrel::editing;

// The floor of a full pass: every row expression over the text, matches counted, nothing else.
std::size_t matchRowsOnly(const std::vector<Regex>& rows, const std::u16string& text) {
    icu::UnicodeString alias(false, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()));
    std::size_t count = 0;
    for (const Regex& row : rows) row.forEachMatch(alias, [&](const icu::RegexMatcher&) { ++count; });
    return count;
}

// The same line of prose in the middle of every note, so that the paragraph pass styles the same paragraph in each.
constexpr char16_t kProbeLine[] =
    u"A **bold** and *italic* line with `code`, a [[Wiki Link]], #tag, [a link](https://example.org) and ==marks==.\n";

std::u16string withProbeLineInTheMiddle(const std::u16string& note) {
    std::size_t middle = note.find(u"\n\n", note.size() / 2) + 2;
    return note.substr(0, middle) + kProbeLine + u"\n" + note.substr(middle);
}

// One paragraph pass after typing a letter in the middle of the probe line, repeated `repeats` times.
struct Keystroke {
    std::u16string text;
    int32_t at = 0;
    std::vector<ProtectedRange> cached;

    explicit Keystroke(const std::u16string& note) : text(withProbeLineInTheMiddle(note)) {
        cached = fullPass(text).protectedRanges;
        at = static_cast<int32_t>(text.find(kProbeLine) + 20);
        text.insert(static_cast<std::size_t>(at), u"x");
    }
    void run(int repeats) const {
        for (int i = 0; i < repeats; ++i)
            if (paragraphPass(text, {at, 0, 1}, cached).outcome != ParagraphPassResult::Outcome::styled) std::abort();
    }
};

std::u16string numberedLines(int count, const char* word) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(word) + " line " + std::to_string(i) + " of the note\n";
    return ascii(text);
}

// `lines` lines with 200 of them, spread evenly, replaced: 200 removals and 200 additions.
std::pair<std::u16string, std::u16string> diffWithDistance400(int lines) {
    std::u16string oldText = numberedLines(lines, "old"), newText;
    std::size_t start = 0;
    for (int i = 0; i < lines; ++i) {
        std::size_t end = oldText.find(u'\n', start) + 1;
        if (i % (lines / 200) == 0) newText += ascii("changed line " + std::to_string(i) + "\n");
        else newText += oldText.substr(start, end - start);
        start = end;
    }
    return {oldText, newText};
}

// Runs the whole rewrite in a child, so that its peak memory is its own; returns seconds and peak megabytes.
std::pair<double, double> wholeRewriteInChild() {
    int pipes[2];
    if (pipe(pipes) != 0) return {-1, -1};
    pid_t child = fork();
    if (child == 0) {
        std::u16string oldText = numberedLines(10000, "old"), newText = numberedLines(10000, "new");
        auto start = Clock::now();
        auto diff = MyersDiff::lineDiffBounded(oldText, newText);
        double seconds = secondsSince(start);
        if (!diff.fellBack) seconds = -seconds;  // the cap was not hit: reported as a failure
        (void)!write(pipes[1], &seconds, sizeof seconds);
        _exit(0);
    }
    close(pipes[1]);
    double seconds = -1;
    (void)!read(pipes[0], &seconds, sizeof seconds);
    close(pipes[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return {seconds, usage.ru_maxrss / 1024.0};
}

}  // namespace

int main() {
    // Fork before the large notes exist, so the child's peak is the diff's own.
    auto [rewriteSeconds, rewriteMb] = wholeRewriteInChild();

    const std::u16string small = generatedNote(10'000), medium = generatedNote(1'000'000),
                         large = generatedNote(10'000'000);
    std::vector<Regex> rows;
    for (const HighlightPatternRow& row : highlightPatternRows())
        rows.emplace_back(row.pattern, row.lines ? UREGEX_MULTILINE : 0u);

    std::size_t sink = 0;
    auto full = interleavedMedians(7, {[&] { sink += matchRowsOnly(rows, medium); },
                                       [&] { sink += fullPass(medium).runs.size(); }});
    double floorMs = full[0], mediumMs = full[1];
    auto large10 = interleavedMedians(3, {[&] { sink += fullPass(medium).runs.size(); },
                                          [&] { sink += fullPass(large).runs.size(); }});
    std::printf("full pass, %zu KB note: %.1f ms; floor (the 25 row expressions only): %.1f ms; ratio %.2f "
                "(target <= 1.5)\n",
                medium.size() / 1000, mediumMs, floorMs, mediumMs / floorMs);
    std::printf("full pass, %zu KB note: %.1f ms; ratio to the 1 MB pass %.2f (target <= 12)\n", large.size() / 1000,
                large10[1], large10[1] / large10[0]);

    const Keystroke smallKey(small), mediumKey(medium), largeKey(large);
    const int repeats = 200;
    auto keys = interleavedMedians(15, {[&] { smallKey.run(repeats); }, [&] { mediumKey.run(repeats); },
                                        [&] { largeKey.run(repeats); }});
    for (double& ms : keys) ms = ms * 1000.0 / repeats;  // microseconds per pass
    std::printf("paragraph pass for a keystroke mid-note: 10 KB %.1f us; 1 MB %.1f us (ratio %.2f); 10 MB %.1f us "
                "(ratio %.2f) (target <= 1.5)\n",
                keys[0], keys[1], keys[1] / keys[0], keys[2], keys[2] / keys[0]);

    auto [old20k, new20k] = diffWithDistance400(20'000);
    auto [old200k, new200k] = diffWithDistance400(200'000);
    // A first run of each pays for fresh memory; the medians are of the runs after it.
    auto diff20k = [&] { sink += MyersDiff::lineDiffBounded(old20k, new20k).ops.size(); };
    auto diff200k = [&] { sink += MyersDiff::lineDiffBounded(old200k, new200k).ops.size(); };
    diff20k();
    diff200k();
    auto diffs = interleavedMedians(7, {diff20k, diff200k});
    std::printf("bounded line diff, 400 changes: 20,000 lines %.1f ms; 200,000 lines %.1f ms; ratio %.2f "
                "(target <= 10)\n",
                diffs[0], diffs[1], diffs[1] / diffs[0]);
    if (rewriteSeconds < 0)
        std::printf("whole rewrite of 10,000 lines: the search did not give up at its cap\n");
    else
        std::printf("whole rewrite of 10,000 lines (gives up at distance %d): %.2f s, peak %.0f MB "
                    "(target <= 1 s, <= 150 MB)\n",
                    MyersDiff::kReviewMaxEditDistance, rewriteSeconds, rewriteMb);
    return sink == 0 ? 1 : 0;
}
