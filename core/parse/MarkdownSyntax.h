// The pieces of CommonMark's grammar that the block scan and the code-span scan of MarkdownStructure share,
// read as the preview's parser (cmark-gfm) reads them. UTF-16 text; the syntax is ASCII, so positions are
// code units. Each scanner reads from a position up to an exclusive bound and returns the position after what
// it matched, or -1 when nothing matches there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::markdown_syntax {

inline bool isSpaceOrTab(char16_t c) {
    return c == u' ' || c == u'\t';
}
inline bool isLineEnding(char16_t c) {
    return c == u'\n' || c == u'\r';
}
// The C library's white space in ASCII: space, tab, line feed, vertical tab, form feed, carriage return.
inline bool isAsciiSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}
inline bool isAsciiAlpha(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
inline bool isAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
inline bool isAsciiAlnum(char16_t c) {
    return isAsciiAlpha(c) || isAsciiDigit(c);
}
inline bool isAsciiPunctuation(char16_t c) {
    return (c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'`') ||
           (c >= u'{' && c <= u'~');
}
inline char16_t asciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c;
}

// Whether `s` holds `word` at `i` (before `end`), ASCII letters compared without case.
bool hasWordAt(std::u16string_view s, int32_t i, int32_t end, std::u16string_view word);

// One step of a search forward through a text: its answer at a position (-1 for none there) and, without one,
// where it goes on.
struct SearchStep {
    int32_t answer;
    int32_t next;
};

// A search forward through one text whose every step depends on the position alone, with its answers kept for
// every position a search passed: without it a paragraph of many unclosed "<!--" is read to its end once per
// "<". `step(s, p, end)` gives the step at `p`; a search that reaches the text's end (or a step's `next` past
// it) finds nothing.
class KeptSearch {
public:
    template <class StepAt>
    int32_t find(std::u16string_view s, int32_t from, StepAt step) {
        constexpr int32_t kUnknown = -2;
        const auto end = static_cast<int32_t>(s.size());
        if (answers_.empty()) answers_.assign(s.size(), kUnknown);
        path_.clear();
        int32_t answer = -1;
        for (int32_t p = from; p < end;) {
            if (answers_[static_cast<std::size_t>(p)] != kUnknown) {
                answer = answers_[static_cast<std::size_t>(p)];
                break;
            }
            path_.push_back(p);
            const SearchStep at = step(s, p, end);
            if (at.answer >= 0) {
                answer = at.answer;
                break;
            }
            p = at.next;
        }
        for (int32_t p : path_) answers_[static_cast<std::size_t>(p)] = answer;
        return answer;
    }

private:
    std::vector<int32_t> answers_;
    std::vector<int32_t> path_;
};

// The searches raw HTML makes for its end further on (a comment's "--", a processing instruction's "?>", a
// CDATA section's "]]>", a declaration's ">"), kept for one text, searched to its end.
class TagSearches {
public:
    explicit TagSearches(std::u16string_view s) : s_(s) {}
    int32_t doubleDash(int32_t from);                // where the first "--" at or after `from` starts
    int32_t processingInstructionEnd(int32_t from);  // after its "?>"
    int32_t cdataEnd(int32_t from);                  // after its "]]>"
    int32_t greaterThan(int32_t from);               // where the first ">" at or after `from` is

private:
    std::u16string_view s_;
    KeptSearch dashes_, instructions_, cdata_, greater_;
};

// After a "<": an open tag, a closing tag, a comment, a processing instruction, a declaration or a CDATA
// section, up to and with its closing ">". With `searches` (made for `s`, `end` then its length) searches
// further on are remembered.
int32_t htmlTagEnd(std::u16string_view s, int32_t i, int32_t end, TagSearches* searches = nullptr);
// After a "<": an open tag or a closing tag only (what may open an HTML block of the seventh kind).
int32_t openOrClosingTagEnd(std::u16string_view s, int32_t i, int32_t end);
// After a "<": an autolink "scheme:…>" or "address@domain>", with its ">".
int32_t autolinkEnd(std::u16string_view s, int32_t i, int32_t end);

// Spaces, tabs and line breaks.
int32_t spaceCharsEnd(std::u16string_view s, int32_t i, int32_t end);
// A link destination: "<…>", or a run without spaces and with balanced parentheses (possibly empty when a
// ")" follows at once). It must not reach `end`.
int32_t linkDestinationEnd(std::u16string_view s, int32_t i, int32_t end);
// A link title: "…", '…' or (…).
int32_t linkTitleEnd(std::u16string_view s, int32_t i, int32_t end);
// A link label from its "[" to after its "]": at most 1000 characters, no unescaped bracket inside.
int32_t linkLabelEnd(std::u16string_view s, int32_t i, int32_t end);
// A label as references are matched, appended to `out`: letter case folded, inner ASCII white space one
// space, trimmed. Nothing for a label that names nothing.
void appendNormalizedLabel(std::u16string_view raw, std::u16string& out);

}  // namespace ombrel::markdown_syntax
