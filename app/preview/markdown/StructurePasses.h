// The structural passes: code-block titles (taken out of the Markdown before the parse, put back as a label
// before the code block after it), the table of contents with heading anchors, and table captions.
#pragma once

#include "app/preview/markdown/PassSupport.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace ombrel::markdown {

// Body line number (1-based, lines split at line feeds) to the title of the code fence on that line.
using CodeFenceTitles = std::map<int64_t, std::string>;

struct ExtractedTitles {
    std::string body;  // the body without the title clauses; every line stays where it was
    CodeFenceTitles titles;
};
// ```lang title="name" at the very start of a line: the clause goes, the fence and its word stay.
ExtractedTitles extractCodeFenceTitles(std::string_view body);
// A "code-filename" div before each code block that starts on a line with a title.
UnicodeString insertCodeFilenames(const UnicodeString& html, const CodeFenceTitles& titles);

// With a "[TOC]" paragraph: ids on the headings and a nested list of links to them in place of each such
// paragraph. Without one the HTML is unchanged.
UnicodeString renderTableOfContents(const UnicodeString& html);
// The heading's own id when it has a non-empty one, else its text lower-cased, without punctuation, with
// white space runs as "-"; "section" when nothing is left.
UnicodeString headingSlug(const UnicodeString& text, const UnicodeString& attributes);
// base, base-1, base-2, … as the same base comes again within one render.
UnicodeString uniqueSlug(const UnicodeString& base, std::map<UnicodeString, int32_t>& counts);
// The attributes with every id (or attribute ending in "id") set to the anchor, or the id appended.
UnicodeString setHeadingID(const UnicodeString& attributes, const UnicodeString& anchor);

// A "Table:" paragraph right before a table becomes the table's caption.
UnicodeString renderTableCaptions(const UnicodeString& html);

}  // namespace ombrel::markdown
