// The Markdown highlighter's pattern table: 25 rows in ICU syntax, each tied to a style, plus the block-delimiter
// and front-matter key patterns. The highlighter finds each row's matches with a linear scanner (RowScanners.h;
// BlockScanners.h for rows 2 and 3), since a backtracking engine takes quadratic or cubic time on lines of marks
// that never close. The texts stay here as the definition those scanners follow; the tests hold them to it. One row
// reads otherwise: row 21's wiki-links are the links the note's reader finds (WikiLinks.h), which the index stores
// and the preview shows, not every bracketed text.
#pragma once

#include <span>
#include <string_view>

#include "core/editing/HighlightTypes.h"

namespace ombrel::editing {

struct HighlightPatternRow {
    std::string_view pattern;  // ICU syntax
    bool lines = false;        // "^" and "$" match at every line start and end
    HighlightStyle style = HighlightStyle::syntax;
};

// The 25 rows, in the order they are applied.
std::span<const HighlightPatternRow> highlightPatternRows();

// A line that opens or closes a block: three or more backquotes, "$$", or "---" followed only by white space.
// Typing or removing one re-highlights the whole note. Lines option.
constexpr std::string_view kBlockDelimiterPattern = "^(`{3,}|\\${2}|---\\s*$)";
// A front-matter key (group 1) and its colon (group 2). Lines option.
constexpr std::string_view kFrontmatterKeyPattern = "^([\\w][\\w\\s.-]*)(:)";

}  // namespace ombrel::editing
