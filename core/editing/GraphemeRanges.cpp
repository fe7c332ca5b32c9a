/*
 * Converts ranges counted in grapheme clusters to UTF-16 ranges by listing the cluster boundaries
 * once, then looking up both ends of each range.
 */
#include "core/editing/GraphemeRanges.h"

#include <unicode/brkiter.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "core/editing/IcuText.h"

namespace ombrel::editing {

std::vector<TextRange> utf16Ranges(std::u16string_view name, std::span<const GraphemeRange> ranges) {
    // Cluster boundaries in UTF-16 units: boundaries[i] is where cluster i starts, the last one the name's end.
    std::vector<int32_t> boundaries;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) throw std::runtime_error("ICU character break iterator unavailable");
    // The iterator keeps a reference to this string, so it is a named local that lives through the
    // loop, not a temporary.
    icu::UnicodeString alias = icuAlias(name);
    it->setText(alias);
    for (int32_t pos = it->first(); pos != icu::BreakIterator::DONE; pos = it->next()) boundaries.push_back(pos);
    if (boundaries.empty()) boundaries.push_back(0);

    const auto clusters = static_cast<int32_t>(boundaries.size()) - 1;
    // For "e", a combining accent and "x" the boundaries are 0, 2, 3, so clusters [0, 1) become
    // {0, 2}.
    auto offset = [&](int32_t cluster) { return boundaries[static_cast<std::size_t>(std::clamp(cluster, 0, clusters))]; };
    std::vector<TextRange> out;
    out.reserve(ranges.size());
    for (const GraphemeRange& r : ranges) {
        int32_t start = offset(r.start);
        out.push_back({start, std::max(0, offset(r.end) - start)});
    }
    return out;
}

}  // namespace ombrel::editing
