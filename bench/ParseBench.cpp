// parse-bench
// The note parser on notes of 1 MB shaped to make each of its patterns work hardest: marks that open and never
// close (wiki-links, images, links, bold, italic, strikethrough, code, fences, front matter), long tag and
// heading runs, CR LF lines. Before the patterns had linear scanners a 40 KB note of "[[" took 38 s.
// Prints per shape the median of 5 parses in milliseconds and its ratio to a 1 MB note of ordinary prose parsed
// in the same run; target: every shape well under 1,000 ms.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/parse/FileParser.h"

namespace {

using namespace ombrel;
using namespace ombrel::bench;

constexpr std::size_t kSize = 1 << 20;

std::string filled(std::string head, std::string_view piece, std::string_view tail = {}) {
    while (head.size() + piece.size() + tail.size() <= kSize) head += piece;
    return head += tail;
}

double medianMs(const std::string& note) {
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        const auto parsed = FileParser::parse(note);
        ms.push_back(millisecondsSince(start));
        if (parsed.links.size() == static_cast<std::size_t>(-1)) std::puts("");  // keep the parse
    }
    return median(ms);
}

}  // namespace

int main() {
    const std::string prose = filled("# Notes\n\n", "A plain line of prose about [[Plan]] and #work, with **bold** words.\n");
    const struct {
        const char* name;
        std::string note;
    } shapes[] = {
        {"\"[[\" repeated", filled("", "[[")},
        {"\"[[a|\" repeated", filled("", "[[a|")},
        {"\"[[a^b\" repeated, closed", filled("", "[[a^b", "]]")},
        {"heading of \"![a](\" repeated", filled("# ", "![a](")},
        {"heading of \"[a](\" repeated", filled("# ", "[a](")},
        {"heading of \" _a\" repeated", filled("# ", " _a")},
        {"heading of \"**a\" repeated", filled("# ", "**a")},
        {"heading of \"~~a\" repeated", filled("# ", "~~a")},
        {"heading of \"`a\" repeated", filled("# ", "`a")},
        {"\"#\" then blank lines", filled("#", "\n")},
        {"a tag of digits", filled(" #", "1")},
        {"\"```\" lines never closed", filled("", "```x\n")},
        {"front matter never closed", filled("---\n", "key: value\n")},
        {"CR LF lines", filled("", "[[a]] #t\r\n")},
    };
    const double floor = medianMs(prose);
    std::printf("1 MB of prose: %.1f ms (the floor)\n", floor);
    bool allFast = true;
    for (const auto& shape : shapes) {
        const double ms = medianMs(shape.note);
        allFast = allFast && ms < 1000;
        std::printf("%-34s %8.1f ms  %6.2fx the floor\n", shape.name, ms, ms / floor);
    }
    std::printf("%s\n", allFast ? "every shape under 1,000 ms: yes" : "every shape under 1,000 ms: NO");
    return allFast ? 0 : 1;
}
