// render-bench [--work DIR] [--rust-web VAULT_DIR] [--repeat N] [--skip-comparison] [--only-shapes] [--only-deep]
// The whole Markdown-to-HTML render against its floor: cmark-gfm's bare render of the same body through the
// same C entry (same options, the five extensions, the arena). Notes of 100 KB, 1 MB and 6 MB are cut from
// the Markdown of Debian's rust-web-src laid end to end: "plain" is that text alone, "mixed" adds a [TOC] line
// and, every 25 lines, a wiki-link, tag, math, mark or callout. Each note is rendered N times (5 unless told);
// the ratio printed is the median of each round's own ratio. Target: at most 8x the floor at 1 MB. Before the
// large notes, it renders a small note with a table 20,000 times and prints how much the peak resident set
// grew after the first 1,000 renders. Target: under 2 MB. After the table, the outline's heading parse of the
// 1 MB and 6 MB notes (as UTF-16 text), against its floor: the find-all passes of its front-matter, ATX and
// setext patterns over the same text. Target: at most 2x.
// Then the shapes that once took time with the square of their length, each at 64 KB, 256 KB and 1 MB, beside the
// same floor: one line of note syntax that opens again and again and never closes ("[[a|", "[[a#b", "[[" before
// letters, "$a ", "$a `b "), and the tables cmark-gfm's table extension reads in time with the square of their
// cells (a header and delimiter row of many cells, a line of "|" under a table, a table whose rows hold 1,024 "|"
// each, the most a table line may hold, and short rows under a header of 1,023 cells, each filled out with empty
// cells up to the header's while the table has been given at most four for every cell written in it). Target: 4x
// the text takes at most 5x the time, and 64 KB of any shape renders in under 100 ms, or, for the two tables at
// their bounds, which cmark-gfm alone takes longer over, within 1.5x of that floor. Then the shapes that once ran
// the renderer out of stack or held a quit for seconds, at 1 MB and 4 MB: block quotes, lists and emphasis nested
// 10,000 deep, rows of 999 "|" under a table, rows of 64, 1,001 and 1,024 "|" under headers of 63, 1,000 and 1,023
// cells (the widest a table may be), and rows of one cell under the widest, each as time per MB at both
// sizes beside the floor's. Target: the time per MB at 4 MB at most 1.25x that at 1 MB (the tables' reading grows
// with the note alone), and at most 2x the floor's. With --only-shapes, only these; with --only-deep, only the
// last.
// Last (unless skipped), every note of the corpus rendered beside cmark-gfm's own HTML of it (same options, the
// five extensions): how many come out identical, how many differ only by the documented note syntax (with the note
// syntax turned back into the text it was written as, the rest is cmark-gfm's HTML byte for byte), and how many
// differ otherwise, the first few named. The bench fails (exit status 1) when the renderer writes an element, a mark
// or an emoji into an attribute value, writes a comment cmark-gfm does not, or changes code.
#include "app/preview/markdown/CMarkEntry.h"
#include "app/preview/markdown/FrontmatterHTML.h"
#include "app/preview/markdown/MarkdownRenderer.h"
#include "app/preview/markdown/NoteTree.h"
#include "bench/BenchSupport.h"
#include "bench/MarkdownCorpus.h"
#include "core/parse/FrontmatterSupport.h"
#include "core/parse/MarkdownSyntax.h"
#include "core/parse/OutlineHeadings.h"
#include "core/parse/Regex.h"
#include "core/sys/Unicode.h"
#include "core/sys/AtomicFile.h"
#include "tests/app/preview/markdown/RenderComparison.h"

#include <algorithm>
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace ombrel::bench;
using ombrel::markdown::renderMarkdownToHTML;


double floorMs(const std::string& body) {
    const auto start = Clock::now();
    char* html = markdownToHTMLWithExtensions(body.data(), body.size(), ombrel::markdown::kCMarkOptions);
    const double ms = millisecondsSince(start);
    std::free(html);
    return ms;
}

double renderMs(const std::string& note) {
    const auto start = Clock::now();
    const std::string html = renderMarkdownToHTML(note, true);
    const double ms = millisecondsSince(start);
    if (html.empty()) std::fprintf(stderr, "empty render\n");
    return ms;
}

struct Figures {
    double floor, whole, ratio;
};

Figures measure(const std::string& note, int repeats) {
    std::vector<double> floors, wholes, ratios;
    for (int round = 0; round < repeats; ++round) {
        floors.push_back(floorMs(note));
        wholes.push_back(renderMs(note));
        ratios.push_back(wholes.back() / floors.back());
    }
    return {median(floors), median(wholes), median(ratios)};
}

// The heading parse's floor: every match of its three patterns, found and counted.
double headingFloorMs(const std::u16string& text) {
    static const ombrel::Regex frontMatter(R"(\A---[ \t]*\n[\s\S]*?\n---[ \t]*(?:\n|\z))");
    static const ombrel::Regex atx(R"(^(#{1,6})\s+(.+)$)", UREGEX_MULTILINE);
    static const ombrel::Regex setext(R"(^(.+)\n([=-]+)[ \t]*$)", UREGEX_MULTILINE);
    const icu::UnicodeString alias(false, text.data(), static_cast<int32_t>(text.size()));
    const auto start = Clock::now();
    std::size_t matches = 0;
    for (const auto* pattern : {&frontMatter, &atx, &setext})
        pattern->forEachMatch(alias, [&](const icu::RegexMatcher&) { ++matches; });
    const double ms = millisecondsSince(start);
    if (matches == 0) std::fprintf(stderr, "no heading in the note\n");
    return ms;
}

double headingParseMs(const std::u16string& text, std::size_t& headings) {
    const auto start = Clock::now();
    headings = ombrel::parseHeadings(text).size();
    return millisecondsSince(start);
}

std::string cmarkHTML(std::string_view markdown) {
    char* html = markdownToHTMLWithExtensions(markdown.data(), markdown.size(), ombrel::markdown::kCMarkOptions);
    std::string text = html ? html : "";
    std::free(html);
    return text;
}

// Where two texts first differ, with a little of each around it.
std::string firstDifference(const std::string& a, const std::string& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const std::size_t from = at > 40 ? at - 40 : 0;
    const auto excerpt = [&](const std::string& s) {
        std::string e = from < s.size() ? s.substr(from, 100) : std::string();
        std::replace(e.begin(), e.end(), '\n', ' ');
        return e;
    };
    return "renderer  \"" + excerpt(a) + "\"\n      cmark-gfm \"" + excerpt(b) + "\"";
}

// Every note of the corpus beside cmark-gfm's HTML of it; false when the note syntax wrote into an attribute value,
// a comment or code.
bool compareWithCmark(const fs::path& vault) {
    std::vector<fs::path> notes;
    for (const auto& entry : fs::recursive_directory_iterator(vault))
        if (entry.is_regular_file() && entry.path().extension() == ".md") notes.push_back(entry.path());
    std::sort(notes.begin(), notes.end());
    std::size_t identical = 0, noteSyntaxOnly = 0, spliced = 0;
    std::vector<std::string> otherwise;
    for (const fs::path& path : notes) {
        const std::string note = ombrel::sys::readFile(path.string());
        const std::string ours = renderMarkdownToHTML(note, true);
        if (ours == cmarkHTML(note)) {
            ++identical;
            continue;
        }
        // The body as the renderer reads it, and the renderer's HTML of it without the front-matter element.
        const auto frontmatter = ombrel::FrontmatterSupport::parse(note);
        const std::string body = ombrel::sys::toValidUtf8(frontmatter ? std::string_view(frontmatter->body) : note);
        std::string oursBody = ours;
        if (frontmatter) {
            oursBody.erase(0, ombrel::markdown::renderFrontmatterBlock(frontmatter->fields, frontmatter->rawText,
                                                                       frontmatter->lineCount)
                                  .size());
        }
        const std::string plain = cmarkHTML(body);
        const std::string name = fs::relative(path, vault).string();
        for (const std::string& problem : ombrel::test::splicedMarkup(oursBody, plain)) {
            ++spliced;
            std::printf("SPLICED %s: %s\n", name.c_str(), problem.c_str());
        }
        ombrel::markdown::NoteTreeSettings asWritten;
        asWritten.interactiveLinks = true;
        asWritten.noteSyntax = false;
        const std::string neutral =
            ombrel::markdown::renderNoteHTML(body, ombrel::markdown::kCMarkOptions, asWritten).value_or("");
        if (neutral == plain) {
            ++noteSyntaxOnly;
        } else {
            otherwise.push_back(name + "\n      " + firstDifference(neutral, plain));
        }
    }
    std::printf("\nnotes of the corpus beside cmark-gfm's HTML: %zu\n", notes.size());
    std::printf("  identical                                   %zu\n", identical);
    std::printf("  differing only by the documented note syntax %zu\n", noteSyntaxOnly);
    std::printf("  differing otherwise                          %zu\n", otherwise.size());
    for (std::size_t i = 0; i < otherwise.size() && i < 10; ++i) std::printf("    %s\n", otherwise[i].c_str());
    std::printf("note syntax inside attribute values, comments or code: %zu (target 0)\n", spliced);
    return spliced == 0;
}

// One line of `unit` repeated to `size` bytes, after `head`.
std::string shape(std::string head, std::string_view unit, std::size_t size) {
    while (head.size() + unit.size() <= size) head += unit;
    return head;
}

// A table line of `cells` cells of `cell`.
std::string tableLine(std::size_t cells, std::string_view cell) {
    std::string line = "|";
    for (std::size_t i = 0; i < cells; ++i) (line += cell) += "|";
    return line + "\n";
}

// The shapes of syntax that never closes and of wide tables, at `size` bytes; `atTheBound` marks the tables that
// reach a bound of the table's reading, which cmark-gfm itself takes long over.
struct Shape {
    std::string name;
    std::string note;
    bool atTheBound = false;
};
// The widest table a line may hold: as many cells as "|" less one.
constexpr std::size_t kWidest = ombrel::markdown_syntax::kMostPipesInATableLine - 1;
std::vector<Shape> quadraticShapes(std::size_t size) {
    std::string atTheBound = tableLine(kWidest, " a ") + tableLine(kWidest, "---");
    while (atTheBound.size() < size) atTheBound += tableLine(kWidest, " b ");
    return {
        {"\"[[a|\" repeated", shape("", "[[a|", size)},
        {"\"[[a#b\" repeated", shape("", "[[a#b", size)},
        {"\"[[\" then letters", shape("[[", "abcdefgh", size)},
        {"\"$a \" repeated", shape("", "$a ", size)},
        {"\"$a `b \" repeated", shape("", "$a `b ", size)},
        {"header row of n cells", tableLine(size / 8, " a ") + tableLine(size / 8, "---")},
        {"n \"|\" under a table", "| a |\n|---|\n" + std::string(size, '|') + "\n"},
        {"rows of " + std::to_string(kWidest + 1) + " \"|\"", atTheBound, true},
        {"short rows, wide header", tableLine(kWidest, " a ") + tableLine(kWidest, "---") + shape("", "|b|\n", size),
         true},
    };
}

// Each shape at 64 KB, 256 KB and 1 MB: the renderer's median time beside its floor's, and how much longer the
// 1 MB note takes than the 256 KB one (the smaller notes sit at the edge of the caches and of the parser's first
// block of memory, where cmark-gfm's own time jumps). False when a shape misses its target: at most 5x for 4x the
// text; 64 KB under 100 ms, or for the tables at a bound, whose floor alone takes longer, at most 1.5x the floor.
bool measureQuadraticShapes(int repeats) {
    std::printf("\nshape                           64 KB: floor ms  whole ms   256 KB: floor  whole     1 MB: floor  "
                "whole   1 MB / 256 KB\n");
    const auto small = quadraticShapes(64 * 1024), medium = quadraticShapes(256 * 1024),
               large = quadraticShapes(1024 * 1024);
    bool met = true;
    for (std::size_t i = 0; i < small.size(); ++i) {
        // The three lengths and their floors in turn, round after round, so that a change in the machine's load
        // falls on all of them alike.
        std::vector<std::function<void()>> steps;
        for (const auto* note : {&small[i].note, &medium[i].note, &large[i].note}) {
            steps.push_back([note] { floorMs(*note); });
            steps.push_back([note] { renderMs(*note); });
        }
        const std::vector<double> ms = interleavedMedians(repeats, steps);
        const double growth = ms[5] / ms[3];
        met = met && growth <= 5 && (small[i].atTheBound ? ms[1] <= 1.5 * ms[0] : ms[1] < 100);
        std::printf("%-30s %14.1f %9.1f %13.1f %6.1f %12.1f %6.1f %10.2fx\n", small[i].name.c_str(), ms[0], ms[1], ms[2],
                    ms[3], ms[4], ms[5], growth);
    }
    std::printf("target: 4x the text at most 5x the time; 64 KB under 100 ms (at a bound, at most 1.5x the "
                "floor): %s\n",
                met ? "yes" : "NO");
    return met;
}

// `unit` repeated after `head` to `size` bytes.
std::string repeatedTo(std::string head, const std::string& unit, std::size_t size) {
    head.reserve(size);
    while (head.size() + unit.size() <= size) head += unit;
    return head;
}

// The shapes that once went past the stack or held a quit: nesting 10,000 deep, and table rows around the bound, as
// `size` bytes.
std::vector<Shape> linearShapes(std::size_t size) {
    const auto times = [](std::string_view unit, std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += unit;
        return text;
    };
    return {
        {"\">\" 10,000 deep", repeatedTo("", times(">", 10000) + " a\n\n", size)},
        {"\"- \" 10,000 deep", repeatedTo("", times("- ", 10000) + "a\n\n", size)},
        {"\"*\" 10,000 deep", repeatedTo("", times("*", 10000) + "a" + times("*", 10000) + "\n\n", size)},
        {"rows of 999 \"|\"", repeatedTo("| a |\n|---|\n", std::string(999, '|') + "\n", size)},
        {"rows of 64 \"|\", 63 wide",
         repeatedTo(tableLine(63, " a ") + tableLine(63, "---"), std::string(64, '|') + "\n", size)},
        {"rows of 1001 \"|\", 1000 wide",
         repeatedTo(tableLine(1000, " a ") + tableLine(1000, "---"), std::string(1001, '|') + "\n", size)},
        {"rows of " + std::to_string(kWidest + 1) + " \"|\", " + std::to_string(kWidest) + " wide",
         repeatedTo(tableLine(kWidest, " a ") + tableLine(kWidest, "---"), std::string(kWidest + 1, '|') + "\n", size)},
        {"rows of 1 cell, " + std::to_string(kWidest) + " wide",
         repeatedTo(tableLine(kWidest, " a ") + tableLine(kWidest, "---"), "|b|\n", size)},
    };
}

// Each shape at 1 MB and 4 MB: milliseconds per MB of the renderer and of its floor. False when 4 MB takes more
// than 1.25x the time per MB of 1 MB, or the renderer more than 2x its floor.
bool measureLinearShapes(int repeats) {
    std::printf("\nshape                           1 MB: floor ms/MB  whole ms/MB   4 MB: floor  whole   4 MB / 1 MB  "
                "whole / floor\n");
    const auto small = linearShapes(1024 * 1024), large = linearShapes(4 * 1024 * 1024);
    bool met = true;
    for (std::size_t i = 0; i < small.size(); ++i) {
        std::vector<std::function<void()>> steps;
        for (const auto* note : {&small[i].note, &large[i].note}) {
            steps.push_back([note] { floorMs(*note); });
            steps.push_back([note] { renderMs(*note); });
        }
        std::vector<double> ms = interleavedMedians(repeats, steps);
        const double mb[] = {static_cast<double>(small[i].note.size()) / (1024.0 * 1024.0),
                             static_cast<double>(large[i].note.size()) / (1024.0 * 1024.0)};
        for (std::size_t k = 0; k < ms.size(); ++k) ms[k] /= mb[k / 2];
        const double growth = ms[3] / ms[1];
        const double toFloor = std::max(ms[1] / ms[0], ms[3] / ms[2]);
        met = met && growth <= 1.25 && toFloor <= 2;
        std::printf("%-30s %18.1f %12.1f %13.1f %6.1f %12.2fx %10.2fx\n", small[i].name.c_str(), ms[0], ms[1], ms[2], ms[3],
                    growth, toFloor);
    }
    std::printf("target: time per MB at 4 MB at most 1.25x that at 1 MB, and at most 2x the floor: %s\n",
                met ? "yes" : "NO");
    return met;
}

// The process's peak resident set (VmHWM) in kB.
long peakResidentKB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = fs::temp_directory_path() / "ombrel-render-bench";
    std::string rustWeb;
    int repeats = 5;
    bool comparison = true, onlyShapes = false, onlyDeep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--skip-comparison") comparison = false;
        else if (flag == "--only-shapes") onlyShapes = true;
        else if (flag == "--only-deep") onlyDeep = true;
        else if (flag == "--work" && i + 1 < argc) work = argv[++i];
        else if (flag == "--rust-web" && i + 1 < argc) rustWeb = argv[++i];
        else if (flag == "--repeat" && i + 1 < argc) repeats = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr,
                         "usage: render-bench [--work DIR] [--rust-web VAULT_DIR] [--repeat N] [--skip-comparison] "
                         "[--only-shapes] [--only-deep]\n");
            return 2;
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (onlyDeep) return measureLinearShapes(repeats) ? 0 : 1;
    if (onlyShapes) {
        const bool quadratic = measureQuadraticShapes(repeats);
        return measureLinearShapes(repeats) && quadratic ? 0 : 1;
    }
    fs::create_directories(work);
#if defined(__GLIBC__)
    // As the app does (app/platform/FreedMemory.cpp): blocks of a megabyte or more, the parser's arena among them,
    // are mapped apart from the heap, so the resident set does not depend on where the heap happens to place them.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
    const fs::path vault = rustWeb.empty() ? rustWebVault(work) : fs::path(rustWeb);

    // Memory first, before the large notes raise the peak.
    const std::string small = "# Small\n\n| a | b |\n|:-:|---|\n| ~~x~~ | [[y]] |\n\nText with #tag and $x$.\n";
    for (int i = 0; i < 1000; ++i) renderMarkdownToHTML(small, true);
    const long peakAfterWarmUp = peakResidentKB();
    for (int i = 1000; i < 20000; ++i) renderMarkdownToHTML(small, true);
    const double growthMB = static_cast<double>(peakResidentKB() - peakAfterWarmUp) / 1024.0;
    std::printf("peak RSS growth over renders 1,000 to 20,000 of a small note: %.2f MB (target < 2 MB; peak %.1f MB)\n\n",
                growthMB, static_cast<double>(peakResidentKB()) / 1024.0);

    std::printf("note           size    HTML / floor   floor ms   whole ms\n");
    std::string headingRows;
    for (const auto& [label, size] : {std::pair{"100 KB", 100u * 1024}, {"1 MB", 1024u * 1024}, {"6 MB", 6u * 1024 * 1024}}) {
        const std::string plain = corpusText(vault, size);
        const std::string mixed = mixedText(plain);
        for (const auto& [variant, note] : {std::pair{"plain", &plain}, {"mixed", &mixed}}) {
            const Figures f = measure(*note, repeats);
            std::printf("%-6s %-6s %6.2f MB   %8.2fx   %8.1f   %8.1f\n", variant, label,
                        static_cast<double>(note->size()) / (1024.0 * 1024.0), f.ratio, f.floor, f.whole);
            if (size < 1024u * 1024) continue;
            const std::u16string text = ombrel::sys::utf8ToUtf16(*note);
            std::vector<double> floors, parses, ratios;
            std::size_t headings = 0;
            for (int round = 0; round < repeats; ++round) {
                floors.push_back(headingFloorMs(text));
                parses.push_back(headingParseMs(text, headings));
                ratios.push_back(parses.back() / floors.back());
            }
            char row[160];
            std::snprintf(row, sizeof row, "%-6s %-6s %8zu   %8.2fx   %8.1f   %8.1f\n", variant, label, headings,
                          median(ratios), median(floors), median(parses));
            headingRows += row;
        }
    }
    std::printf("target: at most 8x the floor at 1 MB\n\n");
    std::printf("heading parse  headings  parse / floor  floor ms   parse ms\n%s", headingRows.c_str());
    std::printf("target: at most 2x the floor\n");
    const bool quadratic = measureQuadraticShapes(repeats);
    const bool linear = measureLinearShapes(repeats) && quadratic;
    return (!comparison || compareWithCmark(vault)) && linear ? 0 : 1;
}
