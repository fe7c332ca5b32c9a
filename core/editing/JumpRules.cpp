/*
 * Reads a signed line number from text and strips text down to number characters, each in one pass
 * with no shared state. The filter keeps more than the parser takes: "½" passes filterLineDigits,
 * yet parseJumpLine returns nothing for it.
 */
#include "core/editing/JumpRules.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <limits>

namespace ombrel::editing::JumpRules {

std::optional<int64_t> parseJumpLine(std::u16string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate towards the sign's side so that INT64_MIN parses too.
    int64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        int64_t digit = c - u'0';
        if (negative) {
            // Tested before multiplying, since signed overflow is undefined. At
            // -922337203685477580 a digit 8 passes and gives INT64_MIN, while 9 is refused.
            if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) return std::nullopt;
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
            value = value * 10 + digit;
        }
    }
    return value;
}

std::u16string filterLineDigits(std::u16string_view text) {
    std::u16string out;
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        // Moves i past a surrogate pair as one code point, so the append keeps both halves
        // together.
        U16_NEXT(text.data(), i, length, c);
        if (U_GET_GC_MASK(c) & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK))
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

}  // namespace ombrel::editing::JumpRules
