// An ICU regular expression compiled once and shared between threads; each use gets its own matcher.
// Positions are UTF-16 offsets, as the note parser's rules count them.
#pragma once

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace ombrel {

class Regex {
public:
    // Throws std::runtime_error when the pattern does not compile.
    explicit Regex(std::string_view pattern, uint32_t flags = 0);

    // A fresh matcher over `text`, which must outlive it.
    std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& text) const;

    // Calls `onMatch(const icu::RegexMatcher&)` for every match, in text order.
    template <class F>
    void forEachMatch(const icu::UnicodeString& text, F&& onMatch) const {
        auto m = matcher(text);
        UErrorCode status = U_ZERO_ERROR;
        while (m->find(status) && U_SUCCESS(status)) onMatch(*m);
    }

    // Every match replaced by `replacement`, in which "$1" stands for capture group 1.
    icu::UnicodeString replaceAll(const icu::UnicodeString& text, const icu::UnicodeString& replacement) const;

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
};

// A half-open UTF-16 range of the text.
struct MatchRange {
    int32_t start = 0;
    int32_t end = 0;
};
// The range of a capture group of the current match; start is -1 when the group took no part in it.
MatchRange groupRange(const icu::RegexMatcher& m, int32_t group);
bool groupMatched(const icu::RegexMatcher& m, int32_t group);

}  // namespace ombrel
