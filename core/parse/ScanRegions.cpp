/*
 * Maps offsets in a note to lines and columns, and finds the stretches that scans leave out. Both
 * classes read the text once, on construction, and answer each later question by binary search, so
 * their offsets hold only for that same text.
 */
#include "core/parse/ScanRegions.h"

#include <algorithm>
#include <utility>

#include "core/parse/FencedCode.h"

namespace ombrel {

namespace {

// Compiled once per process on first use and shared by every scan.
const Regex& frontMatterPattern() {
    // The lazy middle stops at the first closing line, whose line feed belongs to the range:
    // "---\na: 1\n---\nx" gives [0, 13).
    static const Regex r(R"(\A---[ \t]*\n[\s\S]*?\n---[ \t]*(?:\n|\z))");
    return r;
}

}  // namespace

const Regex& atxHeadingPattern() {
    static const Regex r(R"(^(#{1,6})\s+(.+)$)", UREGEX_MULTILINE);
    return r;
}

LineStarts::LineStarts(std::u16string_view s) : length_(static_cast<int32_t>(s.size())) {
    starts_.push_back(0);
    // A break after the last unit adds a start equal to the length, so the end offset falls on the
    // empty last line.
    for (std::size_t i = 0; i < s.size(); ++i)
        if (breaksLineAfter(s, i)) starts_.push_back(static_cast<int32_t>(i) + 1);
}

SourcePosition LineStarts::position(int32_t offset) const {
    offset = std::clamp(offset, 0, length_);
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return {static_cast<int32_t>(after - starts_.begin()), std::max(1, offset - *std::prev(after) + 1)};
}

std::optional<MatchRange> frontMatterRange(const icu::UnicodeString& text) {
    if (!text.startsWith(u"---", 3)) return std::nullopt;  // spares most notes the expression
    auto m = frontMatterPattern().matcher(text);
    UErrorCode status = U_ZERO_ERROR;
    if (m->find(status) && U_SUCCESS(status)) return groupRange(*m, 0);
    return std::nullopt;
}

ExcludedRegions::ExcludedRegions(const icu::UnicodeString& text) : ExcludedRegions(text, fencedCodeRanges(text)) {}

ExcludedRegions::ExcludedRegions(const icu::UnicodeString& text, std::vector<MatchRange> fences)
    : frontMatter_(frontMatterRange(text)), fences_(std::move(fences)) {}

bool ExcludedRegions::covers(MatchRange r) const {
    auto inside = [&](const MatchRange& e) { return r.start >= e.start && r.end <= e.end; };
    if (frontMatter_ && inside(*frontMatter_)) return true;
    // Fence ranges are disjoint and sorted: only the last one starting at or before the range can hold it.
    auto after = std::upper_bound(fences_.begin(), fences_.end(), r.start,
                                  [](int32_t pos, const MatchRange& e) { return pos < e.start; });
    // With fences [5, 10) and [20, 30), the range [22, 25) is covered but [8, 12) is not, as it
    // runs past 10.
    return after != fences_.begin() && inside(*std::prev(after));
}

std::vector<MatchRange> ExcludedRegions::ranges() const {
    std::vector<MatchRange> out;
    out.reserve(fences_.size() + 1);
    if (frontMatter_) out.push_back(*frontMatter_);
    out.insert(out.end(), fences_.begin(), fences_.end());
    return out;
}

}  // namespace ombrel
