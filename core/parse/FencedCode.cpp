#include "core/parse/FencedCode.h"

#include <algorithm>
#include <tuple>

namespace ombrel {

void FenceLines::add(std::u16string_view s, std::size_t start) {
    const char16_t mark = s[start];
    if (mark != u'`' && mark != u'~') return;
    std::size_t q = start;
    while (q < s.size() && s[q] == mark) ++q;
    if (q - start < 3) return;
    const Fence f{static_cast<int32_t>(start), mark, static_cast<int32_t>(q - start)};
    fences_.push_back(f);
    std::size_t end = q;
    while (end < s.size() && (s[end] == u' ' || s[end] == u'\t')) ++end;
    // The closing line's "$" holds at the text's end or before a terminator (never between a CR and its LF here,
    // since a mark or a blank comes before).
    if (end == s.size() || isAnchorTerminator(s[end]))
        closings_.push_back({mark, f.run, {f.start, static_cast<int32_t>(end)}});
}

std::vector<MatchRange> FenceLines::blocks(std::u16string_view s) {
    if (fences_.empty()) return {};
    auto before = [](const Closing& a, const Closing& b) {
        return std::tie(a.mark, a.run, a.line.start) < std::tie(b.mark, b.run, b.line.start);
    };
    std::sort(closings_.begin(), closings_.end(), before);  // by (mark, run), each in text order

    std::vector<MatchRange> out;
    const auto len = static_cast<int32_t>(s.size());
    int32_t searchFrom = 0;
    int32_t lineFeed = 0;  // fences come in text order, so the search for the next line feed only moves on
    for (const Fence& f : fences_) {
        if (f.start < searchFrom) continue;
        // The opening line runs to the next line feed; the block's body starts after it.
        lineFeed = std::max(lineFeed, f.start + f.run);
        while (lineFeed < len && s[static_cast<std::size_t>(lineFeed)] != u'\n') ++lineFeed;
        if (lineFeed == len) break;
        const int32_t bodyStart = lineFeed + 1;
        // The expression's greedy run gives back one mark at a time: the longest fence with a closing wins,
        // and for it the nearest closing line.
        for (int32_t k = f.run; k >= 3; --k) {
            const Closing wanted{f.mark, k, {bodyStart, bodyStart}};
            const auto close = std::lower_bound(closings_.begin(), closings_.end(), wanted, before);
            if (close == closings_.end() || close->mark != f.mark || close->run != k) continue;
            out.push_back({f.start, close->line.end});
            searchFrom = close->line.end;
            break;
        }
    }
    return out;
}

std::vector<MatchRange> fencedCodeRanges(const icu::UnicodeString& text) {
    const std::u16string_view s(text.getBuffer(), static_cast<std::size_t>(text.length()));
    FenceLines lines;
    forEachAnchorLine(s, [&](std::size_t start, std::size_t) { lines.add(s, start); });
    return lines.blocks(s);
}

}  // namespace ombrel
