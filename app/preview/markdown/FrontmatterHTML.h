// Front matter in the rendered note: its own HTML block, and the body's source positions moved down past it.
#pragma once

#include "app/preview/markdown/PassSupport.h"
#include "core/parse/FrontmatterSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::markdown {

// A definition list of the fields; without fields, the raw text in a "pre" when it holds more than white
// space; else an empty anchor. It covers lines 1 to `lineCount` and ends with a line feed. UTF-8.
std::string renderFrontmatterBlock(const std::vector<FrontmatterSupport::Field>& fields, std::string_view rawText,
                                   int lineCount);

// Every data-sourcepos="L:C-L:C" with both line numbers moved down by `lines`, the note's own raw HTML
// included; one whose numbers do not fit a 64-bit integer stays as it is.
UnicodeString shiftSourcePositions(const UnicodeString& html, int64_t lines);

}  // namespace ombrel::markdown
