// Line numbers of the editor's text, where lines are the pieces between line feeds (a final line feed ends in an
// empty last line). Used by the gutter, the jump-to-line bar and line jumps. Pure functions, safe on any thread;
// positions count UTF-16 code units.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/editing/TextRange.h"

namespace ombrel::editing::LineRules {

// The number of pieces after splitting at every line feed; at least 1.
int64_t lineCount(std::u16string_view text);

// The range of line `k` (1-based) without its line feed; a line beyond the last gives the last line. None for
// k < 1.
std::optional<TextRange> lineRange(std::u16string_view text, int64_t k);

struct LineInfo {
    int64_t current = 1;  // 1 + the line feeds before the caret (a caret past the end counts them all)
    int64_t total = 1;    // lineCount
    friend bool operator==(const LineInfo&, const LineInfo&) = default;
};
LineInfo currentLineInfo(std::u16string_view text, int32_t caret);

// How many digit widths the gutter reserves for `lineCount` lines: its decimal digits, at least 2.
int lineNumberDigits(int64_t lineCount);

}  // namespace ombrel::editing::LineRules
