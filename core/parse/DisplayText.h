// How a model's Markdown reply reads while it is shown as plain text: headings, emphasis, code spans, links, list
// markers, quotes and rules lose their marks. For display only; what is applied to a note is always the raw reply.
#pragma once

#include <string>
#include <string_view>

namespace ombrel {

// The eleven replacements below, each over the whole text, in order; UTF-8 in and out. "." never crosses a line
// break (LF, CR, U+2028 and the other line terminators), and "$" of a multi-line pattern also matches before CR LF.
std::string displayText(std::string_view markdown);

}  // namespace ombrel
