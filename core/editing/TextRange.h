// What every editing rule shares: a range of the editor's text and the way texts come in. Texts arrive as UTF-16
// views (the editor hands over its own buffer, nothing is copied) and every position and length counts UTF-16
// code units, as the editor's text system does. Texts longer than INT32_MAX code units are refused with
// std::length_error; no note comes near that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ombrel::editing {

struct TextRange {
    int32_t location = 0;
    int32_t length = 0;

    constexpr int32_t end() const { return location + length; }
    constexpr bool contains(int32_t index) const { return location <= index && index < end(); }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// The text's length as a position; throws std::length_error beyond INT32_MAX code units.
int32_t textLength(std::u16string_view text);

// `range` moved inside [0, length]: the location is clamped first, then the length to what remains.
TextRange clampedRange(TextRange range, int32_t length);

// Which characters end a line: paragraph breaks (line feed, carriage return, CR LF as one, U+2029), or those and
// the line separators U+0085 and U+2028 as well.
enum class LineBreaks : uint8_t { paragraph, line };

// Whole lines covering `range` (clamped to the text first): from the start of the line holding its start to the
// end of the line holding its last character, that line's break included; for an empty range the line holding
// it. At the end of a text that ends in a break this is the empty range {length, 0}.
TextRange enclosingLines(std::u16string_view text, TextRange range, LineBreaks breaks);

// How many code units `a` and `b` share from their start, and from their end within the first `limit` units of
// each counted back from it (so that a caller can keep the shared end apart from the shared start). Compared a
// block at a time: a keystroke's hand-over compares two texts of ten megabytes in a few milliseconds.
std::size_t commonPrefixLength(std::u16string_view a, std::u16string_view b);
std::size_t commonSuffixLength(std::u16string_view a, std::u16string_view b, std::size_t limit);

// The view of `range` inside `text`; the range must lie within the text.
inline std::u16string_view slice(std::u16string_view text, TextRange range) {
    return text.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
}

}  // namespace ombrel::editing
