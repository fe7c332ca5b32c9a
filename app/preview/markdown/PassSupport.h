// What the renderer's steps share: UTF-16 text helpers (ICU positions are UTF-16), matchers with a time limit, and
// the escaping and percent-encoding of text for HTML.
#pragma once

#include "core/parse/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ombrel::markdown {

using icu::UnicodeString;

UnicodeString fromUtf8(std::string_view utf8);
std::string toUtf8(const UnicodeString& text);

// An empty string with room for a pass's output about the size of `text`: growing a large string step by
// step would copy it several times over.
inline UnicodeString outputFor(const UnicodeString& text) {
    return UnicodeString(text.length() + text.length() / 8 + 64, UChar32(0), 0);
}
inline void appendRange(UnicodeString& out, const UnicodeString& text, int32_t start, int32_t end) {
    out.append(text, start, end - start);
}

// "&" to "&amp;", then "<" to "&lt;", then ">" to "&gt;"; quotes stay.
std::string escaped(std::string_view utf8);

// "&amp;", "&lt;", "&gt;" and "&quot;" back to their characters, in one left-to-right scan; every other
// reference stays as written.
UnicodeString decodeBasicEntities(const UnicodeString& text);
// "&" written as "&amp;", for a value going into an attribute.
UnicodeString ampersandsEscaped(const UnicodeString& text);

// The punctuation kept by the two percent-encodings of links: a path (wiki-link targets, tag names, image
// paths) and a fragment (headings), which also keeps ";" and "?". Letters and digits always stay.
inline constexpr std::string_view kPathPunctuation = "!$&'()*+,-./:=@_~";
inline constexpr std::string_view kFragmentPunctuation = "!$&'()*+,-./:=@_~;?";
// Every UTF-8 byte outside the set as %XX, upper-case hex.
UnicodeString percentEncoded(const UnicodeString& text, std::string_view keptPunctuation);

// Thrown by a matcher whose expression ran out of time or failed; the caller leaves its input as it is.
class PassFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Steps of the match engine a matcher may take before it gives up; a step is a fixed amount of matching
// work, a fraction of a millisecond. The count runs over every search until the matcher is reset, so it
// bounds a whole rewrite of the HTML; rewrites of 6 MB notes stay far below it.
inline constexpr int32_t kPassTimeLimitSteps = 2000;

// A matcher of a shared expression with the time limit set; a search that runs out of time or fails throws
// PassFailed.
class PassMatcher {
public:
    PassMatcher(const Regex& regex, const UnicodeString& text);
    // Starts over on another text, with the full time budget again.
    void reset(const UnicodeString& text);
    bool find();
    // Whether the expression matches at `position`, anchored there; resets the search.
    bool lookingAt(int32_t position);

    int32_t start(int32_t group = 0) const;
    int32_t end(int32_t group = 0) const;
    bool matched(int32_t group) const { return start(group) >= 0; }
    // The group's text, empty when it took no part.
    UnicodeString group(int32_t group) const;
    // Appends the group's text; nothing when it took no part.
    void appendGroup(UnicodeString& out, int32_t group) const;

private:
    void check(UErrorCode status) const;

    std::unique_ptr<icu::RegexMatcher> matcher_;
    const UnicodeString* text_ = nullptr;
};

// `text` with every match of `regex` replaced by what `write(out, m)` appends; `text` itself when nothing
// matches.
template <class Write>
UnicodeString replaceMatches(const Regex& regex, const UnicodeString& text, Write&& write) {
    PassMatcher m(regex, text);
    if (!m.find()) return text;
    UnicodeString out = outputFor(text);
    int32_t copied = 0;
    do {
        appendRange(out, text, copied, m.start());
        write(out, m);
        copied = m.end();
    } while (m.find());
    appendRange(out, text, copied, text.length());
    return out;
}

}  // namespace ombrel::markdown
