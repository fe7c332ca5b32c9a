#include "core/parse/FencedCode.h"

#include <algorithm>
#include <map>
#include <utility>

namespace ombrel {

namespace {

struct Fence {
    int32_t start = 0;  // the line start
    char16_t mark = 0;  // '`' or '~'
    int32_t run = 0;    // length of the run of marks
};

}  // namespace

std::vector<MatchRange> fencedCodeRanges(const icu::UnicodeString& text) {
    const char16_t* s = text.getBuffer();
    const int32_t len = text.length();
    auto lineEndsAt = [&](int32_t q) {
        if (q >= len) return true;
        return isAnchorTerminator(s[q]) && !(s[q] == u'\n' && q > 0 && s[q - 1] == u'\r');
    };

    // Every line start that begins with a run of marks. A line made of the run plus spaces or tabs can close
    // a block fenced by exactly that run; it is listed by (mark, run) with the end of what would match.
    std::vector<Fence> fences;
    std::map<std::pair<char16_t, int32_t>, std::vector<MatchRange>> closings;
    std::vector<int32_t> lineFeeds;
    for (int32_t i = 0; i < len; ++i)
        if (s[i] == u'\n') lineFeeds.push_back(i);
    for (int32_t p = 0; p < len;) {
        if (s[p] == u'`' || s[p] == u'~') {
            int32_t q = p;
            while (q < len && s[q] == s[p]) ++q;
            Fence f{p, s[p], q - p};
            int32_t end = q;
            while (end < len && (s[end] == u' ' || s[end] == u'\t')) ++end;
            if (f.run >= 3) {
                fences.push_back(f);
                if (lineEndsAt(end)) closings[{f.mark, f.run}].push_back({p, end});
            }
        }
        while (p < len && !isAnchorTerminator(s[p])) ++p;
        ++p;  // past the terminator: the next line start
    }

    std::vector<MatchRange> out;
    int32_t searchFrom = 0;
    for (const Fence& f : fences) {
        if (f.start < searchFrom) continue;
        // The opening line runs to the next line feed; the block's body starts after it.
        auto lf = std::lower_bound(lineFeeds.begin(), lineFeeds.end(), f.start + f.run);
        if (lf == lineFeeds.end()) break;
        int32_t bodyStart = *lf + 1;
        // The expression's greedy run gives back one mark at a time: the longest fence with a closing wins,
        // and for it the nearest closing line.
        for (int32_t k = f.run; k >= 3; --k) {
            auto it = closings.find({f.mark, k});
            if (it == closings.end()) continue;
            const auto& lines = it->second;
            auto close = std::lower_bound(lines.begin(), lines.end(), bodyStart,
                                          [](const MatchRange& r, int32_t pos) { return r.start < pos; });
            if (close == lines.end()) continue;
            out.push_back({f.start, close->end});
            searchFrom = close->end;
            break;
        }
    }
    return out;
}

}  // namespace ombrel
