// The headings of a note for its outline: ATX ("# Title") and setext (a line underlined with "=" or "-")
// headings outside front matter and fenced code, with their ranges in the text and their source positions.
// Positions are UTF-16 offsets, lines and columns as LineStarts counts them. A set of regular expressions over
// the text, not a Markdown parser. Pure, safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/parse/ScanRegions.h"

namespace ombrel {

struct OutlineHeading {
    int level = 0;        // 1 to 6
    std::string title;    // UTF-8, inline markup removed as for the index's headings; may be empty
    int32_t location = 0; // the whole match, in UTF-16 code units
    int32_t length = 0;
    SourcePosition start; // of the range's first character
    SourcePosition end;   // of its last character
    friend bool operator==(const OutlineHeading&, const OutlineHeading&) = default;
};

// The headings of `text` sorted by location; at one location an ATX heading comes before a setext heading.
// A heading lying wholly inside the front matter or a fenced code block is left out. Text written with CR LF
// has no front matter and no setext headings here, and its ATX titles end before the CR. A leading byte-order mark
// is passed over: locations count it, lines and columns do not.
std::vector<OutlineHeading> parseHeadings(std::u16string_view text);

// What a parse of a note found: its headings (as parseHeadings), and what the parse of an edited text takes from it
// to read again only the lines around the edit. The regions' offsets leave a leading byte-order mark out.
struct OutlineParse {
    std::vector<OutlineHeading> headings;
    std::vector<MatchRange> fences;  // the fenced code blocks, in text order
    std::optional<MatchRange> frontMatter;
    // For a parse made from an earlier one: how many headings at the start are that parse's first ones as they
    // were, and how many at the end are its last ones moved with the text after the edit. None for a whole parse.
    std::size_t keptBefore = 0;
    std::size_t keptAfter = 0;
};

// The whole parse of `text`.
OutlineParse parseOutline(std::u16string_view text);

// How many units at the start and at the end of two texts are known to be the same, without comparing them.
struct KnownSameEnds {
    std::size_t start = 0;
    std::size_t end = 0;
};

// The parse of `text`, equal to parseOutline(text), made from `previous`, the parse of `previousText`: the two texts
// are compared, the lines around where they differ are read again and the headings after them moved. Where an edit
// may change how lines further away are read (a fence line, the front matter, a byte-order mark, a heading or
// underline reaching out of the lines read) or the edit covers most of the text, the whole text is parsed. The
// comparison starts past the ends `known` to be the same: an edit's caller need not compare a long note whole.
OutlineParse reparseOutline(std::u16string_view previousText, const OutlineParse& previous,
                            std::u16string_view text, KnownSameEnds known = {});

}  // namespace ombrel
