#include "core/parse/ScanRegions.h"

#include <algorithm>

#include "core/parse/FencedCode.h"

namespace ombrel {

namespace {

// Compiled once per process on first use and shared by every scan.
const Regex& frontMatterPattern() {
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
    for (int32_t i = 0; i < length_; ++i) {
        const char16_t c = s[static_cast<std::size_t>(i)];
        if (c == u'\r' && i + 1 < length_ && s[static_cast<std::size_t>(i) + 1] == u'\n') continue;  // after the LF
        if (c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029) starts_.push_back(i + 1);
    }
}

SourcePosition LineStarts::position(int32_t offset) const {
    offset = std::clamp(offset, 0, length_);
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return {static_cast<int32_t>(after - starts_.begin()), std::max(1, offset - *std::prev(after) + 1)};
}

std::optional<MatchRange> frontMatterRange(const icu::UnicodeString& text) {
    auto m = frontMatterPattern().matcher(text);
    UErrorCode status = U_ZERO_ERROR;
    if (m->find(status) && U_SUCCESS(status)) return groupRange(*m, 0);
    return std::nullopt;
}

ExcludedRegions::ExcludedRegions(const icu::UnicodeString& text)
    : frontMatter_(frontMatterRange(text)), fences_(fencedCodeRanges(text)) {}

bool ExcludedRegions::covers(MatchRange r) const {
    auto inside = [&](const MatchRange& e) { return r.start >= e.start && r.end <= e.end; };
    if (frontMatter_ && inside(*frontMatter_)) return true;
    // Fence ranges are disjoint and sorted: only the last one starting at or before the range can hold it.
    auto after = std::upper_bound(fences_.begin(), fences_.end(), r.start,
                                  [](int32_t pos, const MatchRange& e) { return pos < e.start; });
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
