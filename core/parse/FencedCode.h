// Fenced code blocks: a run of three or more backticks or tildes at a line start, up to a later line holding
// the same fence text followed only by spaces or tabs. The ranges equal those of the expression
// "^((?:`{3,}|~{3,}))[^\n]*\n([\s\S]*?)^\1[ \t]*$" with line anchors, but are found in linear time, where
// that expression is quadratic on fences that never close.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/parse/Regex.h"

namespace ombrel {

// Whether `c` ends a line for the expression engine's "^", "$" and ".": LF, VT, FF, CR, U+0085, U+2028, U+2029.
// Most characters lie between the two groups, so that is asked first.
inline bool isAnchorTerminator(char16_t c) {
    if (c > 0x0D && c < 0x85) return false;
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Calls `onLine(start, end)` for every line of `text` as those anchors see it, in text order: `end` is the line's
// terminator, or the text's end. A CR LF ends a line at the CR and an empty one at the LF.
template <class F>
void forEachAnchorLine(std::u16string_view text, F&& onLine) {
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = start;
        while (end < text.size() && !isAnchorTerminator(text[end])) ++end;
        onLine(start, end);
        start = end + 1;
    }
}

// The fenced code blocks of a text, found from its lines: for a scan that looks at each line for more than fences
// and hands every line start over, in text order.
class FenceLines {
public:
    // Notes the line of `text` starting at `start` if it can open or close a block.
    void add(std::u16string_view text, std::size_t start);
    // The blocks the lines handed over form, in text order.
    std::vector<MatchRange> blocks(std::u16string_view text);

private:
    struct Fence {
        int32_t start = 0;  // the line start
        char16_t mark = 0;  // '`' or '~'
        int32_t run = 0;    // length of the run of marks
    };
    // A line of a run of marks and blanks only: it can close a block fenced by exactly that run.
    struct Closing {
        char16_t mark = 0;
        int32_t run = 0;
        MatchRange line;  // the line start, and the end of what would match
    };
    std::vector<Fence> fences_;
    std::vector<Closing> closings_;
};

// The matched ranges in text order.
std::vector<MatchRange> fencedCodeRanges(const icu::UnicodeString& text);

}  // namespace ombrel
