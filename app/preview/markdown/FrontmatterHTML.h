// Front matter in the rendered note: its own HTML block, and the body's source positions moved down past it.
#pragma once

#include "core/parse/FrontmatterSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::markdown {

// A definition list of the fields; without fields, the raw text in a "pre" when it holds more than white
// space; else an empty anchor. It covers lines 1 to `lineCount` and ends with a line feed. UTF-8.
std::string renderFrontmatterBlock(const std::vector<FrontmatterSupport::Field>& fields, std::string_view rawText,
                                   int lineCount);

// Every data-sourcepos="L:C-L:C" attribute of a tag with both line numbers moved down by `lines`, the note's own
// raw HTML included; one whose numbers do not fit a 64-bit integer stays as it is. Text, comments and other
// attribute values stay as they are.
std::string shiftSourcePositions(std::string_view html, int64_t lines);

}  // namespace ombrel::markdown
