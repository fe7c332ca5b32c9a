// The rows of the highlighter's pattern table (HighlightPatterns.h) and its two extra patterns, found in linear
// time. Each scanner reports the matches the row's expression reports over the same text, in the same order
// and with the same groups, as the expression engine reads it: its line terminators, "\s", "\w", "\d",
// "\p{L}" and "\p{N}", code points, "^" and "$" with the lines option, and look-behind that sees the text before
// the search position. Rows 2 and 3 are the block scanners of BlockScanners.h, with their one difference; row 21
// reports the links of the note's reader (WikiLinks.h) instead of its expression's matches.
//
// An engine that backtracks tries every opening mark against the rest of its line, and a mark that never
// closes against all of it: a line of "[a](" repeated costs it cubic time. The scanners look at each code unit
// a bounded number of times instead: where a failed try tells that later tries of the same kind fail too, they
// skip them, and searches for the next closing mark remember their answer. Pure functions, safe on any thread;
// positions count UTF-16 code units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/editing/BlockScanners.h"

namespace ombrel::editing {

// The code units the scanners looked at, added up: the work of a pass, which grows with the text alone.
struct ScanWork {
    int64_t examined = 0;
};

// Calls `f` with every match of row `row` (its 0-based place in highlightPatternRows()) over `text`, in text
// order, every group shifted by `offset`. `text` is a text of its own: its ends are the ends for "^", "$" and
// look-around.
void forEachRowMatch(std::size_t row, std::u16string_view text, int32_t offset,
                     const std::function<void(const RowMatch&)>& f, ScanWork* work = nullptr);
std::vector<RowMatch> rowMatches(std::size_t row, std::u16string_view text, int32_t offset = 0,
                                 ScanWork* work = nullptr);

// Whether the block-delimiter pattern matches anywhere in `text`.
bool holdsBlockDelimiter(std::u16string_view text, ScanWork* work = nullptr);

// The matches of the front-matter key pattern over `text`: group 1 the key, group 2 its colon.
std::vector<RowMatch> frontmatterKeys(std::u16string_view text, int32_t offset = 0, ScanWork* work = nullptr);

}  // namespace ombrel::editing
