#include "core/editing/TextRange.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace ombrel::editing {

int32_t textLength(std::u16string_view text) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw std::length_error("text longer than the editor can address");
    return static_cast<int32_t>(text.size());
}

TextRange clampedRange(TextRange range, int32_t length) {
    int32_t location = std::clamp(range.location, 0, length);
    int32_t rest = length - location;
    return {location, std::clamp(range.length, 0, rest)};
}

TextRange enclosingLines(std::u16string_view text, TextRange range, LineBreaks breaks) {
    const int32_t len = textLength(text);
    auto isBreak = [breaks](char16_t c) {
        return c == u'\n' || c == u'\r' || c == 0x2029 || (breaks == LineBreaks::line && (c == 0x85 || c == 0x2028));
    };
    TextRange r = clampedRange(range, len);
    int32_t start = r.location;
    // The line feed of a CR LF belongs to the line the pair ends.
    if (start < len && start > 0 && text[start] == u'\n' && text[start - 1] == u'\r') --start;
    while (start > 0 && !isBreak(text[start - 1])) --start;

    int32_t end = r.length > 0 ? r.end() - 1 : r.location;
    while (end < len && !isBreak(text[end])) ++end;
    if (end < len) end += (text[end] == u'\r' && end + 1 < len && text[end + 1] == u'\n') ? 2 : 1;
    return {start, end - start};
}

namespace {
// Code units per memcmp: large blocks while the texts agree, then small ones in the block where they part, so that
// the unit-by-unit walk after them covers a few units only.
constexpr std::size_t kCompareBlocks[] = {2048, 64};
}  // namespace

std::size_t commonPrefixLength(std::u16string_view a, std::u16string_view b) {
    const std::size_t shorter = std::min(a.size(), b.size());
    std::size_t i = 0;
    for (const std::size_t block : kCompareBlocks) {
        while (i + block <= shorter && std::memcmp(a.data() + i, b.data() + i, block * 2) == 0) i += block;
    }
    while (i < shorter && a[i] == b[i]) ++i;
    return i;
}

std::size_t commonSuffixLength(std::u16string_view a, std::u16string_view b, std::size_t limit) {
    limit = std::min({limit, a.size(), b.size()});
    const char16_t* endA = a.data() + a.size();
    const char16_t* endB = b.data() + b.size();
    std::size_t n = 0;
    for (const std::size_t block : kCompareBlocks) {
        while (n + block <= limit && std::memcmp(endA - n - block, endB - n - block, block * 2) == 0) n += block;
    }
    while (n < limit && endA[-1 - static_cast<std::ptrdiff_t>(n)] == endB[-1 - static_cast<std::ptrdiff_t>(n)]) ++n;
    return n;
}

}  // namespace ombrel::editing
