// The finishing step over the rendered HTML, for what cmark-gfm's renderer cannot write in place: heading ids
// and the table of contents, which need every heading of the page (raw HTML headings too), table captions,
// which belong inside the table's opening tag, and the joins after code-block titles. It acts on the marks
// the tree pass left (NoteSyntax.h) and on real heading tags only, read with the HTML scanner.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace ombrel::markdown {

// The rendered HTML with its marks acted on and removed. Without marks and without "[TOC]" it is given back
// as is.
std::string finishNoteHTML(std::string html);

// With a "[TOC]" paragraph marked by the tree pass: ids on the headings and, in place of each such paragraph,
// a nested list of links to them. Headings get their ids whenever the HTML holds "[TOC]".
std::string renderTableOfContents(std::string html);
// The heading's own id when it has a non-empty one, else its text lower-cased, without punctuation, with
// white space runs as "-"; "section" when nothing is left.
std::string headingSlug(std::string_view text, std::string_view attributes);
// base, base-1, base-2, … as the same base comes again within one render.
std::string uniqueSlug(const std::string& base, std::map<std::string, int32_t>& counts);
// The attributes with their id attribute (the attribute named "id", nothing else) set to the anchor, or the
// id appended.
std::string setHeadingID(std::string_view attributes, std::string_view anchor);

}  // namespace ombrel::markdown
