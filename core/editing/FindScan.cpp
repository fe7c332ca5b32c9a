#include "core/editing/FindScan.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <string>

namespace ombrel::editing {

namespace {

// Every code point replaced by its simple case folding. Simple folding keeps each code point's UTF-16 length, so
// positions in the folded copy are positions in the text; a code point whose folding would not is kept as it is.
std::u16string folded(std::u16string_view s) {
    std::u16string out(s);
    const auto length = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < length;) {
        char16_t unit = s[static_cast<std::size_t>(i)];
        if (unit < 0x80) {
            if (unit >= u'A' && unit <= u'Z') out[static_cast<std::size_t>(i)] = static_cast<char16_t>(unit + 32);
            ++i;
            continue;
        }
        int32_t start = i;
        UChar32 c;
        U16_NEXT(s.data(), i, length, c);
        UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        if (f == c || U16_LENGTH(f) != i - start) continue;
        if (U16_LENGTH(f) == 1) {
            out[static_cast<std::size_t>(start)] = static_cast<char16_t>(f);
        } else {
            out[static_cast<std::size_t>(start)] = U16_LEAD(f);
            out[static_cast<std::size_t>(start) + 1] = U16_TRAIL(f);
        }
    }
    return out;
}

}  // namespace

std::vector<TextRange> findMatches(std::u16string_view text, std::u16string_view query) {
    std::vector<TextRange> out;
    const int32_t len = textLength(text);
    if (query.empty() || query.size() > text.size()) return out;
    const std::u16string haystack = folded(text), needle = folded(query);
    const auto queryLength = static_cast<int32_t>(needle.size());
    std::size_t from = 0;
    for (;;) {
        std::size_t found = haystack.find(needle, from);
        if (found == std::u16string::npos) break;
        auto at = static_cast<int32_t>(found);
        int32_t end = at + queryLength;
        // A match may not split a surrogate pair (possible only for a query with an unpaired surrogate).
        bool splits = (at > 0 && U16_IS_TRAIL(text[at]) && U16_IS_LEAD(text[at - 1])) ||
                      (end < len && U16_IS_TRAIL(text[end]) && U16_IS_LEAD(text[end - 1]));
        if (splits) {
            from = found + 1;
            continue;
        }
        out.push_back({at, queryLength});
        from = static_cast<std::size_t>(end);
    }
    return out;
}

}  // namespace ombrel::editing
