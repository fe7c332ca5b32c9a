// Whether a position lies in a protected range, asked of the same ranges many times: a spelling pass asks it
// of each word it would mark, and a long note holds thousands of code blocks. Each question is a binary
// search.
#pragma once

#include "core/editing/HighlightTypes.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace ombrel::editing {

class ProtectedRangeIndex {
  public:
    ProtectedRangeIndex() = default;
    // The ranges in any order, overlapping or not: the highlighter lists front matter, then code, then math
    // blocks, and a math block may lie inside a fence.
    explicit ProtectedRangeIndex(std::span<const ProtectedRange> ranges);

    // As `ranges` would answer with any range's `contains`.
    bool contains(int32_t position) const;

  private:
    // The ranges' starts in order, each with the furthest end of the ranges starting there or before it.
    std::vector<std::pair<int32_t, int32_t>> reach_;
};

}  // namespace ombrel::editing
