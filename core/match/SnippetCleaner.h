// The line of a full-text match, as the quick switcher's content row shows it: Markdown syntax taken out.
#pragma once

#include <string>
#include <string_view>

namespace ombrel::match {

// `text` (UTF-8) without heading, emphasis, strikethrough and code marks, with images and links reduced to their
// text, wiki-links to their alias or target, HTML tags dropped, a leading quote, bullet or number marker dropped
// and task boxes dropped; then trimmed of white space at both ends. Every run of one to three "*" or "_" goes,
// inside words too ("my_file_name" gives "myfilename"). Pure, safe on any thread.
std::string cleanSnippet(std::string_view text);

}  // namespace ombrel::match
