// The editor's find: a literal, case-insensitive scan. Pure function, safe on any thread.
#pragma once

#include <string_view>
#include <vector>

#include "core/editing/TextRange.h"

namespace ombrel::editing {

// The ranges of `query` in `text`, in text order and never overlapping: each search goes on after the previous
// match's end. Case is ignored by simple (one-to-one) Unicode case folding of each code point, so a match is as
// long as the query ("ß" does not match "ss"); no diacritic folding, no word rule. An empty query finds nothing.
std::vector<TextRange> findMatches(std::u16string_view text, std::u16string_view query);

}  // namespace ombrel::editing
