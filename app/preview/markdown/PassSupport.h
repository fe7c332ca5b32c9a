// What the renderer's passes share: UTF-16 text helpers (ICU positions are UTF-16, so the passes work on one
// UTF-16 copy of the HTML), matchers with a time limit, and the splitting of HTML into tags and text runs.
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

// A read-only view of part of `text`, valid while `text` is unchanged.
inline UnicodeString slice(const UnicodeString& text, int32_t start, int32_t end) {
    return UnicodeString(false, text.getBuffer() + start, end - start);
}
// An empty string with room for a pass's output about the size of `text`: growing a large string step by
// step would copy it several times over.
inline UnicodeString outputFor(const UnicodeString& text) {
    return UnicodeString(text.length() + text.length() / 8 + 64, UChar32(0), 0);
}
inline void appendRange(UnicodeString& out, const UnicodeString& text, int32_t start, int32_t end) {
    out.append(text, start, end - start);
}

// "&" to "&amp;", then "<" to "&lt;", then ">" to "&gt;"; quotes stay.
void appendEscaped(UnicodeString& out, const UnicodeString& text);
UnicodeString escaped(const UnicodeString& text);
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

// Without leading and trailing tabs and space separators (line breaks stay).
UnicodeString trimmedWhitespace(const UnicodeString& text);
// Without leading and trailing white space and line breaks.
UnicodeString trimmedWhitespaceAndNewlines(const UnicodeString& text);

// Thrown inside a pass when one of its expressions ran out of time or failed; the pass's step is skipped.
class PassFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Steps of the match engine a matcher may take before it gives up; a step is a fixed amount of matching
// work, a fraction of a millisecond. The count runs over every search until the matcher is reset, so it
// bounds a whole pass over the HTML; the passes over 6 MB notes stay far below it.
inline constexpr int32_t kPassTimeLimitSteps = 2000;

// A matcher of a shared expression with the time limit set; a search that runs out of time or fails throws
// PassFailed.
class PassMatcher {
public:
    PassMatcher(const Regex& regex, const UnicodeString& text);
    // Starts over on another text, with the full time budget again.
    void reset(const UnicodeString& text);
    bool find();
    // Searches again from `position`, with the full time budget.
    bool findFrom(int32_t position);
    // Whether the expression matches at `position`, anchored there; resets the search.
    bool lookingAt(int32_t position);
    // Anchored at `start` and confined to [start, end).
    bool lookingAtWithin(int32_t start, int32_t end);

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

// Appends `text` to `out` with every match of `m` (reset to `text`), left to right, replaced by what
// `write(out, m)` appends. Gives whether anything matched.
template <class Write>
bool appendReplaced(UnicodeString& out, PassMatcher& m, const UnicodeString& text, Write&& write) {
    m.reset(text);
    int32_t copied = 0;
    bool matched = false;
    while (m.find()) {
        appendRange(out, text, copied, m.start());
        write(out, m);
        copied = m.end();
        matched = true;
    }
    appendRange(out, text, copied, text.length());
    return matched;
}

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

// The tags of `html` are the matches of "<[^>]+>": a "<" whose next ">" is not directly after it, up to that
// ">". Calls onRun(start, end) for the text before each tag and after the last one (runs may be empty) and
// onTag(start, end) for each tag, in document order. Linear: each "<" looks at the next ">" once.
template <class OnRun, class OnTag>
void forEachRunAndTag(const UnicodeString& html, OnRun&& onRun, OnTag&& onTag) {
    const int32_t length = html.length();
    int32_t runStart = 0, from = 0, nextClose = -1;
    for (;;) {
        const int32_t open = html.indexOf(u'<', from);
        if (open < 0) break;
        if (nextClose <= open) nextClose = html.indexOf(u'>', open + 1);
        if (nextClose < 0) break;  // no ">" after this "<", so no tag from here on
        if (nextClose == open + 1) {
            from = open + 1;
            continue;
        }
        onRun(runStart, open);
        onTag(open, nextClose + 1);
        runStart = from = nextClose + 1;
    }
    onRun(runStart, length);
}

// `html` with each non-empty text run handed to appendRun(out, run), which appends its replacement, and the
// tags copied as they are. The runs are views into `html`.
template <class AppendRun>
UnicodeString replaceTextRuns(const UnicodeString& html, AppendRun&& appendRun) {
    UnicodeString out = outputFor(html);
    forEachRunAndTag(
        html,
        [&](int32_t start, int32_t end) {
            if (end > start) appendRun(out, slice(html, start, end));
        },
        [&](int32_t start, int32_t end) { appendRange(out, html, start, end); });
    return out;
}

}  // namespace ombrel::markdown
