// Wiki-links in a text: one linear scanner that the note parser, the unlinked-mention rule, the editor's colouring
// and its link detection all use, reading links as the preview's parser reads them out of text without other
// markup:
// - a wiki-link as written, valid or not: two opening brackets, a run without "]" or a line break, two closing
//   brackets (no link spans a line break, so a stray "[[" takes nothing on the lines after it);
// - a link the index stores: "[[target#heading|alias]]" ending such a span, opened by the span's first "[[" from
//   which one reads: the target holds no "|", "#", "^", "[" or "]" and is not blank; the heading, after "#",
//   holds no "|" and is not empty; the alias, after "|", is not blank. The brackets before that "[[" stay text
//   ("[[[Plan]]" and "[[a [[Plan]]" link to Plan). Blank is white space only (tabs and space separators), as
//   every reader trims it.
// A "|" written escaped ("\|", as a table row must hold it) is the alias's bar all the same: the target or
// heading before it ends before the backslash, as the preview's parser reads it. In a table row an unescaped "|"
// ends a cell, which no link crosses either: noteWikiLinks reads a note's rows so.
// An expression engine retries those from every "[[" to the end of the text, which costs quadratic time on a
// note of many "[[" without a closing pair; the scan costs linear time.
// Positions are UTF-16 offsets. Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/parse/Regex.h"

namespace ombrel {

struct WikiLink {
    MatchRange whole;                   // from the opening to the closing brackets
    MatchRange target;                  // not blank
    std::optional<MatchRange> heading;  // after "#", not empty
    std::optional<MatchRange> alias;    // after "|", not blank
};

// Every wiki-link as written, in text order. `cellBars` (ascending) are positions no link crosses, as no line
// break is crossed.
std::vector<MatchRange> wikiLinkSpans(std::u16string_view text, std::span<const int32_t> cellBars = {});
// Every link the index stores and the preview shows, in text order: at most one in each span as written.
std::vector<WikiLink> wikiLinks(std::u16string_view text, std::span<const int32_t> cellBars = {});
// The links of a note's whole text: wikiLinks with the bars that part the cells of its table rows (as the
// preview's parser finds tables after the front matter) as positions no link crosses. The rows are read only
// when a link as written holds an unescaped "|", which is rare: otherwise this costs what wikiLinks does.
std::vector<WikiLink> noteWikiLinks(std::u16string_view text);

}  // namespace ombrel
