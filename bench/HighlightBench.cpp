// highlight-bench [--work DIR]
// The editor's text algorithms on generated notes of 10 KB, 1 MB and 10 MB (front matter, a fence about every 50
// lines, "$$" blocks, tasks, tables, quotes and inline bold, italic, code, wiki-links, tags, links and highlights)
// and on real text: the rust-web-src corpus (in DIR, or fetched into it) with accented words composed and
// decomposed, and single lines cut from it. Prints, as ratios measured in the same run:
//  - a full pass over 1 MB against the 25 row expressions matched over the same text and nothing else (the pass
//    finds its rows with linear scanners; target <= 1.5);
//  - the full pass over 10 MB against the one over 1 MB, for the generated and for the real text (target <= 12:
//    linear growth);
//  - single lines of 1 MB ("[a](", "[x](", "![a](" repeated, minified JSON, real words, real text without blanks)
//    and one of 5 MB of words: the full pass against the one over 1 MB of short lines (target <= 3 per MB), and
//    the growth from half a line to the whole (target <= 2.5: linear), beside the expressions' growth from 1 KB to
//    2 KB of the "[a](" line (4 would be quadratic, 8 cubic);
//  - a paragraph pass for a keystroke in the middle of the 1 MB and the 10 MB note, and in a 5 MB line shown in
//    pieces as the editor shows it, against the same on 10 KB (target <= 1.5);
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
#include "bench/MarkdownCorpus.h"
#include "core/editing/HighlightPatterns.h"
#include "core/editing/MarkdownHighlightRules.h"
#include "core/editing/MyersDiff.h"
#include "core/parse/Regex.h"
#include "core/sys/Unicode.h"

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

    // A letter typed into the probe line, put in the middle of `note`.
    static Keystroke onProbeLine(const std::u16string& note) {
        std::u16string text = withProbeLineInTheMiddle(note);
        const std::size_t at = text.find(kProbeLine) + 20;
        return Keystroke(std::move(text), at);
    }
    // A letter typed at `at` of `note`.
    Keystroke(std::u16string note, std::size_t at) : text(std::move(note)), at(static_cast<int32_t>(at)) {
        cached = fullPass(text).protectedRanges;
        text.insert(at, u"x");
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

// `text` as the editor shows it: a paragraph separator every 2,000 code units of a line longer than 10,000.
std::u16string shownInPieces(const std::u16string& text) {
    std::u16string out;
    std::size_t run = 0;
    for (char16_t c : text) {
        out += c;
        run = c == u'\n' ? 0 : run + 1;
        if (run == 2'000) {
            out += u'\u2029';
            run = 0;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path work = defaultRustWebWork();
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--work") work = argv[i + 1];
    }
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

    // Real text with accents in both forms.
    const std::filesystem::path vault = rustWebVault(work);
    const std::u16string realLarge = sys::utf8ToUtf16(accentedText(vault, 10'000'000));
    const std::u16string realMedium = realLarge.substr(0, realLarge.find(u'\n', 1'000'000) + 1);
    auto real = interleavedMedians(3, {[&] { sink += fullPass(realMedium).runs.size(); },
                                       [&] { sink += fullPass(realLarge).runs.size(); }});
    std::printf("full pass over real text with accents (rust-web-src): 1 MB %.1f ms; %zu KB %.1f ms; ratio %.2f "
                "(target <= 12)\n",
                real[0], realLarge.size() / 1000, real[1], real[1] / real[0]);

    // Single lines: the pass against 1 MB of short lines, and its growth from half the line to the whole.
    const auto repeated = [](std::u16string_view unit, std::size_t size) {
        std::u16string text;
        while (text.size() < size) text += unit;
        return text;
    };
    const std::pair<const char*, std::u16string> singleLines[] = {
        {"1 MB of \"[a](\"", repeated(u"[a](", 1'000'000)},
        {"1 MB of \"[x](\"", repeated(u"[x](", 1'000'000)},
        {"1 MB of \"![a](\"", repeated(u"![a](", 1'000'000)},
        {"1 MB of minified JSON", sys::utf8ToUtf16(jsonLine(vault, 1'000'000))},
        {"1 MB of words", sys::utf8ToUtf16(corpusLine(vault, 1'000'000, true))},
        {"1 MB without blanks", sys::utf8ToUtf16(corpusLine(vault, 1'000'000, false))},
        {"5 MB of words", sys::utf8ToUtf16(corpusLine(vault, 5'000'000, true))},
    };
    for (const auto& [name, line] : singleLines) {
        const std::u16string half = line.substr(0, line.size() / 2);
        const auto ms = interleavedMedians(3, {[&] { sink += fullPass(medium).runs.size(); },
                                               [&] { sink += fullPass(half).runs.size(); },
                                               [&] { sink += fullPass(line).runs.size(); }});
        const double perMegabyte = ms[2] / (double(line.size()) / 1e6) / ms[0];
        std::printf("full pass, one line, %s: %.1f ms; floor (1 MB of short lines) %.1f ms; ratio per MB %.2f (target "
                    "<= 3); half the line %.1f ms, growth %.2f (target <= 2.5)\n",
                    name, ms[2], ms[0], perMegabyte, ms[1], ms[2] / ms[1]);
    }
    {
        // What the expressions themselves did with such a line: their growth from 1 KB to 2 KB of it (they
        // backtrack, so more would take minutes).
        const std::u16string links = repeated(u"[a](", 2'000);
        auto expressions = interleavedMedians(3, {[&] { sink += matchRowsOnly(rows, links.substr(0, 1'000)); },
                                                  [&] { sink += matchRowsOnly(rows, links); }});
        std::printf("  the 25 row expressions on 1 KB of \"[a](\" %.1f ms, on 2 KB %.1f ms: growth %.1f (4 is "
                    "quadratic, 8 cubic)\n",
                    expressions[0], expressions[1], expressions[1] / expressions[0]);
    }

    const std::u16string pieces = shownInPieces(sys::utf8ToUtf16(corpusLine(vault, 5'000'000, true)));
    const Keystroke smallKey = Keystroke::onProbeLine(small), mediumKey = Keystroke::onProbeLine(medium),
                    largeKey = Keystroke::onProbeLine(large), lineKey(pieces, pieces.size() / 2);
    const int repeats = 200;
    auto keys = interleavedMedians(15, {[&] { smallKey.run(repeats); }, [&] { mediumKey.run(repeats); },
                                        [&] { largeKey.run(repeats); }, [&] { lineKey.run(repeats); }});
    for (double& ms : keys) ms = ms * 1000.0 / repeats;  // microseconds per pass
    std::printf("paragraph pass for a keystroke mid-note: 10 KB %.1f us; 1 MB %.1f us (ratio %.2f); 10 MB %.1f us "
                "(ratio %.2f); a 5 MB line shown in pieces %.1f us (ratio %.2f) (target <= 1.5)\n",
                keys[0], keys[1], keys[1] / keys[0], keys[2], keys[2] / keys[0], keys[3], keys[3] / keys[0]);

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
