// Name matching counts user-perceived characters (extended grapheme clusters); the editor and the quick switcher
// draw in UTF-16. This turns the one into the other. Pure function, safe on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/editing/TextRange.h"

namespace ombrel::editing {

// A half-open range of grapheme-cluster positions: clusters [start, end).
struct GraphemeRange {
    int32_t start = 0;
    int32_t end = 0;
    friend bool operator==(const GraphemeRange&, const GraphemeRange&) = default;
};

// The UTF-16 ranges of `ranges` in `name`, in the same order. Positions past the last cluster are clamped to the
// end of the name; an empty or inverted range gives an empty range at its start.
std::vector<TextRange> utf16Ranges(std::u16string_view name, std::span<const GraphemeRange> ranges);

}  // namespace ombrel::editing
