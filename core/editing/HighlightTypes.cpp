/*
 * Flattens overlapping style runs by painting them in order onto one look per UTF-16 unit, then
 * merging equal neighbours into segments.
 */
#include "core/editing/HighlightTypes.h"

#include <algorithm>

namespace ombrel::editing {

std::vector<LookSegment> resolveLooks(std::span<const StyleRun> runs, TextRange range) {
    std::vector<LookSegment> out;
    if (range.length <= 0) return out;
    std::vector<Look> looks(static_cast<std::size_t>(range.length), kBaseLook);
    for (const StyleRun& run : runs) {
        // A run wholly outside the range gives from >= to, so its loop does nothing.
        int32_t from = std::max(run.location, range.location), to = std::min(run.location + run.length, range.end());
        const StyleAttributes& a = run.attributes;
        for (int32_t i = from; i < to; ++i) {
            Look& look = looks[static_cast<std::size_t>(i - range.location)];
            if (a.foreground) look.foreground = *a.foreground;
            if (a.font) look.font = *a.font;
            if (a.strikethrough) look.strikethrough = true;
            if (a.background) look.background = a.background;
        }
    }
    for (int32_t i = 0; i < range.length; ++i) {
        const Look& look = looks[static_cast<std::size_t>(i)];
        // For range {10, 4} and a bold run {8, 4} this yields {10, 2} bold and {12, 2} plain.
        if (!out.empty() && out.back().look == look) ++out.back().range.length;
        else out.push_back({{range.location + i, 1}, look});
    }
    return out;
}

}  // namespace ombrel::editing
