/*
 * Finds line counts, line ranges and the caret's line by scanning for line feeds afresh on each
 * call, with no index kept between calls.
 */
#include "core/editing/LineRules.h"

#include <algorithm>

namespace ombrel::editing::LineRules {

int64_t lineCount(std::u16string_view text) { return 1 + std::count(text.begin(), text.end(), u'\n'); }

std::optional<TextRange> lineRange(std::u16string_view text, int64_t k) {
    if (k < 1) return std::nullopt;
    const int32_t len = textLength(text);
    // Walk to the start of line min(n, k): past k - 1 line feeds, or as many as there are.
    std::size_t start = 0;
    // Breaking at the last line feed also keeps a huge k from looping on. For "a\nb" and k = 9,
    // start stays 2 and the result is {2, 1}.
    for (int64_t line = 1; line < k; ++line) {
        std::size_t lf = text.find(u'\n', start);
        if (lf == std::u16string_view::npos) break;
        start = lf + 1;
    }
    std::size_t lf = text.find(u'\n', start);
    std::size_t end = lf == std::u16string_view::npos ? text.size() : lf;
    auto location = static_cast<int32_t>(std::min<std::size_t>(start, static_cast<std::size_t>(len)));
    return TextRange{location, static_cast<int32_t>(end - start)};
}

LineInfo currentLineInfo(std::u16string_view text, int32_t caret) {
    std::size_t upTo = std::min<std::size_t>(static_cast<std::size_t>(std::max(caret, 0)), text.size());
    return {1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(upTo), u'\n'), lineCount(text)};
}

int lineNumberDigits(int64_t lineCount) {
    int digits = 1;
    for (int64_t n = lineCount; n >= 10; n /= 10) ++digits;
    return std::max(2, digits);
}

}  // namespace ombrel::editing::LineRules
