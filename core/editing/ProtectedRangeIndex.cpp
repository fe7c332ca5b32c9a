#include "core/editing/ProtectedRangeIndex.h"

#include <algorithm>

namespace ombrel::editing {

ProtectedRangeIndex::ProtectedRangeIndex(std::span<const ProtectedRange> ranges) {
    reach_.reserve(ranges.size());
    for (const ProtectedRange& range : ranges) reach_.emplace_back(range.location, range.end());
    // In order already when the note holds one kind of block.
    if (!std::is_sorted(reach_.begin(), reach_.end())) std::sort(reach_.begin(), reach_.end());
    for (std::size_t i = 1; i < reach_.size(); ++i)
        reach_[i].second = std::max(reach_[i].second, reach_[i - 1].second);
}

bool ProtectedRangeIndex::contains(int32_t position) const {
    // Among the ranges starting at or before `position`, one holds it exactly when the furthest of them ends
    // past it.
    const auto after = std::upper_bound(
        reach_.begin(), reach_.end(), position,
        [](int32_t at, const std::pair<int32_t, int32_t>& start) { return at < start.first; });
    return after != reach_.begin() && std::prev(after)->second > position;
}

}  // namespace ombrel::editing
