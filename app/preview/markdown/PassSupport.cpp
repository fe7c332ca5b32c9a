/*
 * Gives the passes their text conversions, entity helpers and a regex matcher that turns ICU error
 * codes into PassFailed. PassMatcher keeps a pointer to the text it searches, so that text must
 * outlive it and stay unchanged. A successful find or lookingAt must come before start, end and
 * group, which report a missing match as -1 or an empty string instead of throwing.
 */
#include "app/preview/markdown/PassSupport.h"

#include "core/sys/PercentEncoding.h"

namespace ombrel::markdown {

// ICU counts in int32_t, so the input must be shorter than 2 GiB. Malformed bytes become U+FFFD,
// so they do not survive a round trip.
UnicodeString fromUtf8(std::string_view utf8) {
    return UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Quotes are left alone, so the result suits element text but not attribute values. Going byte by
// byte works because no byte of a multi-byte UTF-8 character equals an ASCII one.
std::string escaped(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

// Each reference is decoded once: in "&amp;lt;" the first five units become "&", the search goes
// on after them, and the result is "&lt;", not "<".
UnicodeString decodeBasicEntities(const UnicodeString& text) {
    static constexpr struct {
        const char16_t* reference;
        // In UTF-16 units; it must match the reference beside it, since it is also how far the
        // search jumps.
        int32_t length;
        char16_t character;
    } kReferences[] = {{u"&amp;", 5, u'&'}, {u"&lt;", 4, u'<'}, {u"&gt;", 4, u'>'}, {u"&quot;", 6, u'"'}};
    UnicodeString out;
    int32_t copied = 0, from = 0;
    for (;;) {
        const int32_t amp = text.indexOf(u'&', from);
        if (amp < 0) break;
        // Moving past the ampersand first leaves an unknown reference such as "&copy;" in place
        // and keeps the loop advancing.
        from = amp + 1;
        for (const auto& r : kReferences) {
            if (text.compare(amp, r.length, r.reference, 0, r.length) != 0) continue;
            appendRange(out, text, copied, amp);
            out.append(r.character);
            copied = from = amp + r.length;
            break;
        }
    }
    if (copied == 0) return text;
    appendRange(out, text, copied, text.length());
    return out;
}

// An ampersand that already begins a reference is escaped too: "&lt;" becomes "&amp;lt;". Applying
// this twice therefore escapes twice.
UnicodeString ampersandsEscaped(const UnicodeString& text) {
    if (text.indexOf(u'&') < 0) return text;
    UnicodeString out(text);
    out.findAndReplace(u"&", u"&amp;");
    return out;
}

UnicodeString percentEncoded(const UnicodeString& text, std::string_view keptPunctuation) {
    return fromUtf8(sys::percentEncodePath(toUtf8(text), keptPunctuation));
}

PassMatcher::PassMatcher(const Regex& regex, const UnicodeString& text) : matcher_(regex.matcher(text)), text_(&text) {
    UErrorCode status = U_ZERO_ERROR;
    // The limit turns runaway backtracking into a time-out error, which check then throws.
    matcher_->setTimeLimit(kPassTimeLimitSteps, status);
    check(status);
}

void PassMatcher::reset(const UnicodeString& text) {
    // Both must change together, or group would cut the new match's positions out of the old text.
    text_ = &text;
    matcher_->reset(text);
}

// Goes on from the previous match. False means there is no further match; a time-out throws, so it
// cannot pass for the end of the matches.
bool PassMatcher::find() {
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher_->find(status);
    check(status);
    return found;
}

// The match must begin at `position` but need not reach the end of the text. A position outside
// the text is an ICU error and throws.
bool PassMatcher::lookingAt(int32_t position) {
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher_->lookingAt(position, status);
    check(status);
    return found;
}

// -1 covers a group that took no part in the match as well as a call without a match or with an
// unknown group number.
int32_t PassMatcher::start(int32_t group) const {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t position = matcher_->start(group, status);
    return U_SUCCESS(status) ? position : -1;
}

int32_t PassMatcher::end(int32_t group) const {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t position = matcher_->end(group, status);
    return U_SUCCESS(status) ? position : -1;
}

// A group that matched nothing and one that took no part both give an empty string; start tells
// them apart.
UnicodeString PassMatcher::group(int32_t group) const {
    const int32_t from = start(group);
    if (from < 0) return {};
    return UnicodeString(*text_, from, end(group) - from);
}

void PassMatcher::appendGroup(UnicodeString& out, int32_t group) const {
    const int32_t from = start(group);
    if (from >= 0) appendRange(out, *text_, from, end(group));
}

void PassMatcher::check(UErrorCode status) const {
    // Tested before the general case to give the time-out its own message. ICU warnings are not
    // failures and pass through.
    if (status == U_REGEX_TIME_OUT) throw PassFailed("ran out of time");
    if (U_FAILURE(status)) throw PassFailed(u_errorName(status));
}

}  // namespace ombrel::markdown
