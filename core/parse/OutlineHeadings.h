// The headings of a note for its outline: ATX ("# Title") and setext (a line underlined with "=" or "-")
// headings outside front matter and fenced code, with their ranges in the text and their source positions.
// Positions are UTF-16 offsets, lines and columns as LineStarts counts them. A set of regular expressions over
// the text, not a Markdown parser. Pure, safe on any thread.
#pragma once

#include <cstdint>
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

}  // namespace ombrel
