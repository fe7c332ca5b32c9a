/*
 * Turns ICU's status codes into C++ results: a failed compile or matcher creation throws, while a
 * failed replacement gives the input text back. Match state lives in the matcher made for each
 * call, so the compiled pattern is only read after construction.
 */
#include "core/parse/Regex.h"

#include <stdexcept>
#include <string>

namespace ombrel {

Regex::Regex(std::string_view pattern, uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    pattern_.reset(icu::RegexPattern::compile(source, flags, parseError, status));
    if (U_FAILURE(status)) throw std::runtime_error("regular expression does not compile: " + std::string(pattern));
}

std::unique_ptr<icu::RegexMatcher> Regex::matcher(const icu::UnicodeString& text) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(text, status));
    if (U_FAILURE(status)) throw std::runtime_error("regular expression matcher unavailable");
    return m;
}

icu::UnicodeString Regex::replaceAll(const icu::UnicodeString& text, const icu::UnicodeString& replacement) const {
    UErrorCode status = U_ZERO_ERROR;
    auto m = matcher(text);
    icu::UnicodeString out = m->replaceAll(replacement, status);
    // A replacement that names a group the pattern lacks ends here, and the caller sees the same
    // result as for a text without matches.
    if (U_FAILURE(status)) return text;
    return out;
}

MatchRange groupRange(const icu::RegexMatcher& m, int32_t group) {
    UErrorCode status = U_ZERO_ERROR;
    MatchRange r{m.start(group, status), m.end(group, status)};
    return r;
}

// Tests for -1 rather than an empty range: a group can match nothing, as (a*) does before "b",
// with start == end.
bool groupMatched(const icu::RegexMatcher& m, int32_t group) { return groupRange(m, group).start >= 0; }

}  // namespace ombrel
