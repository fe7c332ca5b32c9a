#include "core/parse/UnlinkedMention.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/parse/WikiLinks.h"

namespace ombrel {

namespace {

// A text under full case folding, with the offset in the original of the character each folded unit came
// from. Full folding of a text is the folding of each of its characters in turn, so it is built one
// character at a time.
struct Folded {
    std::u16string text;
    std::vector<int32_t> origin;  // per unit of `text`
    std::vector<bool> startsCharacter;  // per unit of `text`: the first unit a character folded to
};

// `withOrigins` false leaves the two lists empty: enough to tell whether a line can hold the name at all.
Folded folded(std::u16string_view s, bool withOrigins) {
    Folded out;
    out.text.reserve(s.size());
    const auto n = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < n;) {
        const int32_t start = i;
        UChar32 c;
        U16_NEXT(s.data(), i, n, c);
        char16_t buffer[8];
        int32_t length = 0;
        if (c < 0x80) {
            buffer[length++] = static_cast<char16_t>(c >= u'A' && c <= u'Z' ? c + 0x20 : c);
        } else {
            UErrorCode status = U_ZERO_ERROR;
            length = u_strFoldCase(buffer, 8, s.data() + start, i - start, U_FOLD_CASE_DEFAULT, &status);
            if (U_FAILURE(status) || length <= 0) {  // not expected: keep the character as it is
                length = i - start;
                std::copy(s.data() + start, s.data() + i, buffer);
            }
        }
        out.text.append(buffer, static_cast<std::size_t>(length));
        if (!withOrigins) continue;
        for (int32_t k = 0; k < length; ++k) {
            out.origin.push_back(start);
            out.startsCharacter.push_back(k == 0);
        }
    }
    return out;
}

}  // namespace

std::optional<MatchRange> firstUnlinkedMention(std::u16string_view name, std::u16string_view line) {
    const std::u16string foldedName = folded(name, false).text;
    if (foldedName.empty()) return std::nullopt;
    if (folded(line, false).text.find(foldedName) == std::u16string::npos) return std::nullopt;
    const Folded l = folded(line, true);
    const std::vector<MatchRange> links = wikiLinkSpans(line);
    const auto lineLength = static_cast<int32_t>(line.size());
    auto insideLink = [&](MatchRange r) {
        // The spans are disjoint and in order: only the last one starting at or before the occurrence can hold it.
        auto after = std::upper_bound(links.begin(), links.end(), r.start,
                                      [](int32_t pos, const MatchRange& link) { return pos < link.start; });
        return after != links.begin() && r.end <= std::prev(after)->end;
    };
    const std::u16string_view text = l.text;
    for (std::size_t from = 0;;) {
        const std::size_t at = text.find(foldedName, from);
        if (at == std::u16string_view::npos) return std::nullopt;
        const std::size_t end = at + foldedName.size();
        // Half of a character's folding ("s" of the "ss" of "ß") is no occurrence.
        if (!l.startsCharacter[at] || (end < text.size() && !l.startsCharacter[end])) {
            from = at + 1;
            continue;
        }
        const MatchRange r{l.origin[at], end < text.size() ? l.origin[end] : lineLength};
        if (!insideLink(r)) return r;
        from = end;
    }
}

}  // namespace ombrel
