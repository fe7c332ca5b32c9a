// Fenced code blocks and "$$" blocks found in linear time. Each scanner returns the ranges and groups that its
// row of the pattern table would (rows 2 and 3 of HighlightPatterns.h, matched with line anchors), with one
// difference: a block ends at the end of its closing line. The rows' trailing "\s*$" would run on over the
// blank lines after the closing line, and the block would swallow them. Pure functions, safe on any thread;
// positions count UTF-16 code units.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ombrel::editing {

// A capture group's half-open range; start is -1 when the group took no part in the match.
struct GroupSpan {
    int32_t start = -1;
    int32_t end = -1;
    bool matched() const { return start >= 0; }
    friend bool operator==(const GroupSpan&, const GroupSpan&) = default;
};

// A match of a pattern row or a scanner: group 0 is the whole match.
struct RowMatch {
    std::array<GroupSpan, 7> groups;
    int32_t rangeCount = 0;  // groups of the pattern plus one, whether or not each took part
    GroupSpan whole() const { return groups[0]; }
};

// `^(`{3,})(.*?)\n([\s\S]*?)^\1\s*$`: group 1 the opening backquotes, 2 the info text, 3 the code. The closing
// line holds exactly as many backquotes as the opening fence, then only white space. Positions count from the
// start of `text` plus `offset`.
std::vector<RowMatch> fencedCodeBlocks(std::u16string_view text, int32_t offset = 0);

// `^\$\$\n([\s\S]*?)^\$\$\s*$`: group 1 the formula.
std::vector<RowMatch> mathBlocks(std::u16string_view text, int32_t offset = 0);

}  // namespace ombrel::editing
