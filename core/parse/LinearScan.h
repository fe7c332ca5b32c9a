// What the linear scanners share that stand in for backtracking expressions: the expression engine's line
// terminators and "\w", code points read at and before a position, and a finder of the next position where a predicate
// holds. UTF-16 text; positions count code units.
#pragma once

#include <unicode/uniset.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <string_view>

namespace ombrel {

using ScanPos = std::int32_t;

// Characters that "." does not match and that "^" and "$" stand beside: the expression engine's line terminators.
inline bool isLineTerminator(char16_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// "\w" of the expression engine.
inline const icu::UnicodeSet& wordCharacters() {
    static const icu::UnicodeSet set = [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeSet s(u"[\\p{Alphabetic}\\p{Mark}\\p{Decimal_Number}\\p{Connector_Punctuation}\\u200c\\u200d]",
                          status);
        s.freeze();
        return s;
    }();
    return set;
}

// The code point that starts at `i` (a lone surrogate stands for itself), as the engine reads one.
inline UChar32 codePointAt(std::u16string_view s, ScanPos i) {
    UChar32 c;
    U16_GET(s.data(), 0, i, static_cast<ScanPos>(s.size()), c);
    return c;
}

// The code point that ends at `i`, as a look-behind of one character sees it.
inline UChar32 codePointBefore(std::u16string_view s, ScanPos i) {
    UChar32 c;
    U16_PREV(s.data(), 0, i, c);
    return c;
}

// The first position at or after a given one where a predicate holds, for positions asked in increasing order:
// the answer of the last question stands until a later question passes it, so a pass scans the text once.
template <class Pred>
class NextFinder {
public:
    NextFinder(std::u16string_view s, Pred holds) : s_(s), holds_(holds) {}
    // The first position >= `from` where the predicate holds, or the text's length. `examined`, when given,
    // grows by the positions looked at.
    ScanPos from(ScanPos from, std::int64_t* examined = nullptr) {
        const auto n = static_cast<ScanPos>(s_.size());
        if (at_ < from) {
            for (at_ = from; at_ < n && !holds_(at_);) ++at_;
            if (examined) *examined += at_ - from + 1;
        }
        return at_;
    }

private:
    std::u16string_view s_;
    Pred holds_;
    ScanPos at_ = -1;
};

}  // namespace ombrel
