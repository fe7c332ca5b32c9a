#include "core/parse/MarkdownSyntax.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>

namespace ombrel::markdown_syntax {

namespace {

// Space characters of the tag grammar: space, tab, vertical tab, form feed, carriage return, line feed.
bool isTagSpace(char16_t c) {
    return isAsciiSpace(c);
}

int32_t tagSpacesEnd(std::u16string_view s, int32_t i, int32_t end) {
    while (i < end && isTagSpace(s[static_cast<std::size_t>(i)])) ++i;
    return i;
}

int32_t tagNameEnd(std::u16string_view s, int32_t i, int32_t end) {
    if (i >= end || !isAsciiAlpha(s[static_cast<std::size_t>(i)])) return -1;
    ++i;
    while (i < end &&
           (isAsciiAlnum(s[static_cast<std::size_t>(i)]) || s[static_cast<std::size_t>(i)] == u'-'))
        ++i;
    return i;
}

// An attribute's value after its "=" and any spaces: unquoted, '…' or "…".
int32_t attributeValueEnd(std::u16string_view s, int32_t i, int32_t end) {
    if (i >= end) return -1;
    const char16_t c = s[static_cast<std::size_t>(i)];
    if (c == u'\'' || c == u'"') {
        for (int32_t j = i + 1; j < end; ++j)
            if (s[static_cast<std::size_t>(j)] == c) return j + 1;
        return -1;
    }
    int32_t j = i;
    while (j < end) {
        const char16_t v = s[static_cast<std::size_t>(j)];
        if (isTagSpace(v) || v == u'"' || v == u'\'' || v == u'=' || v == u'<' || v == u'>' || v == u'`')
            break;
        ++j;
    }
    return j > i ? j : -1;
}

int32_t openTagEnd(std::u16string_view s, int32_t i, int32_t end) {
    int32_t p = tagNameEnd(s, i, end);
    if (p < 0) return -1;
    for (;;) {  // attributes: spaces, a name, and perhaps "=" and a value
        const int32_t q = tagSpacesEnd(s, p, end);
        if (q == p || q >= end) break;
        const char16_t c = s[static_cast<std::size_t>(q)];
        if (!isAsciiAlpha(c) && c != u'_' && c != u':') break;
        int32_t name = q + 1;
        while (name < end) {
            const char16_t v = s[static_cast<std::size_t>(name)];
            if (!isAsciiAlnum(v) && v != u'_' && v != u':' && v != u'.' && v != u'-') break;
            ++name;
        }
        p = name;
        const int32_t equals = tagSpacesEnd(s, name, end);
        if (equals < end && s[static_cast<std::size_t>(equals)] == u'=') {
            const int32_t value = attributeValueEnd(s, tagSpacesEnd(s, equals + 1, end), end);
            if (value >= 0) p = value;
        }
    }
    p = tagSpacesEnd(s, p, end);
    if (p < end && s[static_cast<std::size_t>(p)] == u'/') ++p;
    return p < end && s[static_cast<std::size_t>(p)] == u'>' ? p + 1 : -1;
}

int32_t closingTagEnd(std::u16string_view s, int32_t i, int32_t end) {
    if (i >= end || s[static_cast<std::size_t>(i)] != u'/') return -1;
    int32_t p = tagNameEnd(s, i + 1, end);
    if (p < 0) return -1;
    p = tagSpacesEnd(s, p, end);
    return p < end && s[static_cast<std::size_t>(p)] == u'>' ? p + 1 : -1;
}

SearchStep doubleDashStep(std::u16string_view s, int32_t p, int32_t end) {
    return {
        p + 1 < end && s[static_cast<std::size_t>(p)] == u'-' && s[static_cast<std::size_t>(p) + 1] == u'-'
            ? p
            : -1,
        p + 1};
}

// A "?" inside a processing instruction takes the character after it: "??>" closes nothing.
SearchStep instructionStep(std::u16string_view s, int32_t p, int32_t end) {
    if (s[static_cast<std::size_t>(p)] != u'?') return {-1, p + 1};
    if (p + 1 < end && s[static_cast<std::size_t>(p) + 1] == u'>') return {p + 2, p + 2};
    return {-1, p + 2};
}

// In a CDATA section "]" takes the next character and "]]" the one after that.
SearchStep cdataStep(std::u16string_view s, int32_t p, int32_t end) {
    if (s[static_cast<std::size_t>(p)] != u']') return {-1, p + 1};
    if (p + 1 < end && s[static_cast<std::size_t>(p) + 1] != u']') return {-1, p + 2};
    if (p + 2 < end && s[static_cast<std::size_t>(p) + 2] == u'>') return {p + 3, p + 3};
    return {-1, p + 3};
}

SearchStep greaterThanStep(std::u16string_view s, int32_t p, int32_t) {
    return {s[static_cast<std::size_t>(p)] == u'>' ? p : -1, p + 1};
}

template <class StepAt>
int32_t plainSearch(std::u16string_view s, int32_t p, int32_t end, StepAt step) {
    while (p < end) {
        const SearchStep at = step(s, p, end);
        if (at.answer >= 0) return at.answer;
        p = at.next;
    }
    return -1;
}

// "!--" and a comment's text (not starting with ">" or "->", holding no "--", not ending with "-"), "-->".
int32_t commentEnd(std::u16string_view s, int32_t i, int32_t end, TagSearches* searches) {
    const int32_t text = i + 3;
    if (hasWordAt(s, text, end, u"->")) {
        if (hasWordAt(s, text, end, u"-->")) return text + 3;  // "<!---->"
        return -1;
    }
    if (text < end && s[static_cast<std::size_t>(text)] == u'>') return -1;
    const int32_t dashes = searches ? searches->doubleDash(text) : plainSearch(s, text, end, doubleDashStep);
    if (dashes < 0 || dashes + 2 >= end || s[static_cast<std::size_t>(dashes) + 2] != u'>') return -1;
    return dashes + 3;
}

int32_t declarationEnd(std::u16string_view s, int32_t i, int32_t end, TagSearches* searches) {
    int32_t p = i + 1;  // after "!"
    const int32_t letters = p;
    while (p < end && s[static_cast<std::size_t>(p)] >= u'A' && s[static_cast<std::size_t>(p)] <= u'Z') ++p;
    if (p == letters || p >= end || !isTagSpace(s[static_cast<std::size_t>(p)])) return -1;
    const int32_t close = searches ? searches->greaterThan(p) : plainSearch(s, p, end, greaterThanStep);
    return close < 0 ? -1 : close + 1;
}

bool isEmailLocalCharacter(char16_t c) {
    return isAsciiAlnum(c) ||
           std::u16string_view(u".!#$%&'*+/=?^_`{|}~-").find(c) != std::u16string_view::npos;
}

// "address@domain>" after the "<": the domain's labels of letters, digits and inner hyphens, 63 at most.
int32_t emailAutolinkEnd(std::u16string_view s, int32_t i, int32_t end) {
    int32_t p = i;
    while (p < end && isEmailLocalCharacter(s[static_cast<std::size_t>(p)])) ++p;
    if (p == i || p >= end || s[static_cast<std::size_t>(p)] != u'@') return -1;
    int32_t label = p + 1;
    for (int32_t q = label;; ++q) {
        const char16_t c = q < end ? s[static_cast<std::size_t>(q)] : u'\0';
        if (isAsciiAlnum(c) || c == u'-') continue;
        if (c != u'.' && c != u'>') return -1;
        const int32_t length = q - label;
        if (length < 1 || length > 63 || s[static_cast<std::size_t>(label)] == u'-' ||
            s[static_cast<std::size_t>(q) - 1] == u'-')
            return -1;
        if (c == u'>') return q + 1;
        label = q + 1;
    }
}

// "scheme:…>" after the "<": a scheme of 2 to 32 letters, digits, "+", "." and "-" starting with a letter,
// then no space, control character, "<" or ">".
int32_t uriAutolinkEnd(std::u16string_view s, int32_t i, int32_t end) {
    if (i >= end || !isAsciiAlpha(s[static_cast<std::size_t>(i)])) return -1;
    int32_t p = i + 1;
    while (p < end && p - i <= 32) {
        const char16_t c = s[static_cast<std::size_t>(p)];
        if (!isAsciiAlnum(c) && c != u'+' && c != u'.' && c != u'-') break;
        ++p;
    }
    if (p - i < 2 || p - i > 32 || p >= end || s[static_cast<std::size_t>(p)] != u':') return -1;
    for (++p; p < end; ++p) {
        const char16_t c = s[static_cast<std::size_t>(p)];
        if (c == u'>') return p + 1;
        if (c <= u' ' || c == u'<') return -1;
    }
    return -1;
}

}  // namespace

bool hasWordAt(std::u16string_view s, int32_t i, int32_t end, std::u16string_view word) {
    if (i < 0 || i + static_cast<int32_t>(word.size()) > end) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (asciiLower(s[static_cast<std::size_t>(i) + k]) != asciiLower(word[k])) return false;
    return true;
}

int32_t openOrClosingTagEnd(std::u16string_view s, int32_t i, int32_t end) {
    const int32_t open = openTagEnd(s, i, end);
    return open >= 0 ? open : closingTagEnd(s, i, end);
}

int32_t TagSearches::doubleDash(int32_t from) {
    return dashes_.find(s_, from, doubleDashStep);
}
int32_t TagSearches::processingInstructionEnd(int32_t from) {
    return instructions_.find(s_, from, instructionStep);
}
int32_t TagSearches::cdataEnd(int32_t from) {
    return cdata_.find(s_, from, cdataStep);
}
int32_t TagSearches::greaterThan(int32_t from) {
    return greater_.find(s_, from, greaterThanStep);
}

int32_t htmlTagEnd(std::u16string_view s, int32_t i, int32_t end, TagSearches* searches) {
    if (i >= end) return -1;
    switch (s[static_cast<std::size_t>(i)]) {
        case u'/':
            return closingTagEnd(s, i, end);
        case u'?':
            return searches ? searches->processingInstructionEnd(i + 1)
                            : plainSearch(s, i + 1, end, instructionStep);
        case u'!':
            if (hasWordAt(s, i, end, u"!--")) return commentEnd(s, i, end, searches);
            if (i + 8 <= end && s.substr(static_cast<std::size_t>(i), 8) == u"![CDATA[")
                return searches ? searches->cdataEnd(i + 8) : plainSearch(s, i + 8, end, cdataStep);
            return declarationEnd(s, i, end, searches);
        default:
            return openTagEnd(s, i, end);
    }
}

int32_t autolinkEnd(std::u16string_view s, int32_t i, int32_t end) {
    const int32_t uri = uriAutolinkEnd(s, i, end);
    return uri >= 0 ? uri : emailAutolinkEnd(s, i, end);
}

int32_t spaceCharsEnd(std::u16string_view s, int32_t i, int32_t end) {
    while (i < end && isAsciiSpace(s[static_cast<std::size_t>(i)])) ++i;
    return i;
}

int32_t linkDestinationEnd(std::u16string_view s, int32_t i, int32_t end) {
    if (i < end && s[static_cast<std::size_t>(i)] == u'<') {
        for (int32_t p = i + 1; p < end;) {
            const char16_t c = s[static_cast<std::size_t>(p)];
            if (c == u'>') return p + 1 < end ? p + 1 : -1;
            if (c == u'\\')
                p += 2;
            else if (c == u'\n' || c == u'<')
                return -1;
            else
                ++p;
        }
        return -1;
    }
    int32_t p = i;
    int parentheses = 0;
    while (p < end) {
        const char16_t c = s[static_cast<std::size_t>(p)];
        if (c == u'\\' && p + 1 < end && isAsciiPunctuation(s[static_cast<std::size_t>(p) + 1])) {
            p += 2;
        } else if (c == u'(') {
            if (++parentheses > 32) return -1;
            ++p;
        } else if (c == u')') {
            if (parentheses == 0) break;
            --parentheses;
            ++p;
        } else if (isAsciiSpace(c)) {
            if (p == i) return -1;
            break;
        } else {
            ++p;
        }
    }
    return p < end ? p : -1;
}

int32_t linkTitleEnd(std::u16string_view s, int32_t i, int32_t end) {
    if (i >= end) return -1;
    const char16_t open = s[static_cast<std::size_t>(i)];
    const char16_t close = open == u'(' ? u')' : open;
    if (open != u'"' && open != u'\'' && open != u'(') return -1;
    for (int32_t p = i + 1; p < end; ++p) {
        const char16_t c = s[static_cast<std::size_t>(p)];
        if (c == u'\\' && p + 1 < end && isAsciiPunctuation(s[static_cast<std::size_t>(p) + 1]))
            ++p;
        else if (c == close)
            return p + 1;
        else if (open == u'(' && c == u'(')
            return -1;
    }
    return -1;
}

int32_t linkLabelEnd(std::u16string_view s, int32_t i, int32_t end) {
    if (i >= end || s[static_cast<std::size_t>(i)] != u'[') return -1;
    int length = 0;
    for (int32_t p = i + 1; p < end;) {
        const char16_t c = s[static_cast<std::size_t>(p)];
        if (c == u']') return p + 1;
        if (c == u'[') return -1;
        if (c == u'\\') {
            ++p;
            ++length;
            if (p < end && isAsciiPunctuation(s[static_cast<std::size_t>(p)])) {
                ++p;
                ++length;
            }
        } else {
            ++p;
            ++length;
        }
        if (length > 1000) return -1;
    }
    return -1;
}

void appendNormalizedLabel(std::u16string_view raw, std::u16string& out) {
    std::u16string folded;
    if (!std::all_of(raw.begin(), raw.end(),
                     [](char16_t c) { return c < 0x80; })) {  // most labels need no ICU
        folded.assign(raw.size() * 3 + 4, u'\0');
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), raw.data(),
                                             static_cast<int32_t>(raw.size()), U_FOLD_CASE_DEFAULT, &status);
        if (U_FAILURE(status))
            folded.assign(raw);
        else
            folded.resize(static_cast<std::size_t>(length));
        raw = folded;
    }
    const std::size_t start = out.size();
    bool space = false;
    for (char16_t c : raw) {
        if (isAsciiSpace(c)) {
            space = out.size() > start;
            continue;
        }
        if (space) out.push_back(u' ');
        space = false;
        out.push_back(asciiLower(c));
    }
}

}  // namespace ombrel::markdown_syntax
