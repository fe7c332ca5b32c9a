// Fenced code blocks: a run of three or more backticks or tildes at a line start, up to a later line holding
// the same fence text followed only by spaces or tabs. The ranges equal those of the expression
// "^((?:`{3,}|~{3,}))[^\n]*\n([\s\S]*?)^\1[ \t]*$" with line anchors, but are found in linear time, where
// that expression is quadratic on fences that never close.
#pragma once

#include <vector>

#include "core/parse/Regex.h"

namespace ombrel {

// Whether `c` ends a line for the expression engine's "^", "$" and ".": LF, VT, FF, CR, U+0085, U+2028, U+2029.
inline bool isAnchorTerminator(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// The matched ranges in text order.
std::vector<MatchRange> fencedCodeRanges(const icu::UnicodeString& text);

}  // namespace ombrel
