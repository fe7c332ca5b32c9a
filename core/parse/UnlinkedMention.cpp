#include "core/parse/UnlinkedMention.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/parse/FrontmatterSupport.h"
#include "core/parse/MarkdownStructure.h"
#include "core/parse/ScanRegions.h"
#include "core/parse/WikiLinks.h"

namespace ombrel {

namespace {

// ---- Full case folding, as the text is read

// Folds the character at `i` (advancing `i` past it) into `out`, returning how many units it folded to. Full
// folding of a text is the folding of each of its characters in turn; ASCII folds without ICU.
int32_t foldNext(std::u16string_view s, int32_t& i, int32_t end, char16_t (&out)[8]) {
    const char16_t u = s[static_cast<std::size_t>(i)];
    if (u < 0x80) {
        ++i;
        out[0] = u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + 0x20) : u;
        return 1;
    }
    const int32_t start = i;
    UChar32 c;
    U16_NEXT(s.data(), i, end, c);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strFoldCase(out, 8, s.data() + start, i - start, U_FOLD_CASE_DEFAULT, &status);
    if (U_SUCCESS(status) && length > 0) return length;
    std::copy(s.data() + start, s.data() + i, out);  // not expected: keep the character as it is
    return i - start;
}

std::u16string folded(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size());
    char16_t buffer[8];
    for (int32_t i = 0, n = static_cast<int32_t>(s.size()); i < n;) out.append(buffer, std::size_t(foldNext(s, i, n, buffer)));
    return out;
}

// Calls `onMatch(range)` for every stretch of [from, to) whose folding is `pattern`, overlapping ones too, in
// order, until it returns true. A stretch takes whole characters: half of a character's folding ("s" of the "ss"
// of "ß") is no occurrence. The text is folded as it is read, and matched with Knuth-Morris-Pratt, so the search
// is linear whatever the pattern and stops at the first match taken, with nothing folded beyond it.
template <class F>
void forEachOccurrence(std::u16string_view text, int32_t from, int32_t to, std::u16string_view pattern, F&& onMatch) {
    const std::size_t m = pattern.size();
    if (m == 0) return;
    std::vector<std::size_t> border(m, 0);  // border[i]: longest proper border of pattern[0..i]
    for (std::size_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && pattern[i] != pattern[k]) k = border[k - 1];
        if (pattern[i] == pattern[k]) ++k;
        border[i] = k;
    }
    // The last m folded units: the character each came from, and whether it was that character's first unit.
    struct Unit {
        int32_t origin = 0;
        bool startsCharacter = false;
    };
    std::vector<Unit> recent(m);
    std::size_t fed = 0, k = 0;
    char16_t units[8];
    for (int32_t i = from; i < to;) {
        const int32_t character = i;
        const int32_t length = foldNext(text, i, to, units);
        for (int32_t j = 0; j < length; ++j) {
            recent[fed++ % m] = {character, j == 0};
            while (k > 0 && units[j] != pattern[k]) k = border[k - 1];
            if (units[j] == pattern[k]) ++k;
            if (k < m) continue;
            const Unit& first = recent[(fed - m) % m];
            if (first.startsCharacter && j == length - 1 && onMatch(MatchRange{first.origin, i})) return;
            k = border[m - 1];
        }
    }
}

// ---- Characters

// Letters, digits, combining marks and connectors (such as "_") continue a word, in every script.
bool isWordCharacter(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_M_MASK | U_GC_PC_MASK)) != 0;
}

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiAlphanumeric(char16_t c) { return isAsciiLetter(c) || (c >= u'0' && c <= u'9'); }
bool isWhiteSpace(char16_t c) { return u_isUWhiteSpace(c); }
// What a backslash escapes in Markdown.
bool isAsciiPunctuation(char16_t c) {
    return (c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'`') || (c >= u'{' && c <= u'~');
}

bool isDigit(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0; }

// The name stands apart from its neighbours as a word a reader takes for the note's name: no word goes on across
// either of its ends, no bracket sits against it that the link's own brackets would run into ("[Plan]" would
// become "[[[Plan]]]"; "Plan(s)" would become "[[Plan]](s)", which Markdown reads as a link to "s", and "Plan[x]"
// a reference link), and it is no part of a longer token: a path or a file name ("mk/cfg/arm", "CHANGELOG.md",
// ".gitignore"), an identifier or a compound joined by "-" ("SECURITY-zone", "memory-efficient", "--plan"), a
// date or a number ("2020-12-31", "31.12.2020", "1,500", "12:30"). A "." or "-" that ends a sentence or a
// clause, with no word right after it, leaves the name standing.
bool standsAlone(std::u16string_view s, MatchRange r) {
    const auto n = static_cast<int32_t>(s.size());
    const auto characterAt = [&](int32_t i) {
        UChar32 c;
        U16_NEXT(s.data(), i, n, c);
        return c;
    };
    const auto characterBefore = [&](int32_t i) {
        UChar32 c;
        U16_PREV(s.data(), 0, i, c);
        return c;
    };
    const UChar32 first = characterAt(r.start);
    const UChar32 last = characterBefore(r.end);
    if (r.start > 0) {
        int32_t i = r.start;
        UChar32 before;
        U16_PREV(s.data(), 0, i, before);
        if (isWordCharacter(before) || before == u'[') return false;
        if (before == u'/' || before == u'\\' || before == u'.' || before == u'-') return false;
        if ((before == u',' || before == u':') && isDigit(first) && i > 0 && isDigit(characterBefore(i))) return false;
    }
    if (r.end < n) {
        int32_t i = r.end;
        UChar32 after;
        U16_NEXT(s.data(), i, n, after);
        if (isWordCharacter(after) || after == u']' || after == u'(' || after == u'[') return false;
        if (after == u'/' || after == u'\\') return false;
        const bool wordFollows = i < n && isWordCharacter(characterAt(i));
        if ((after == u'.' || after == u'-') && wordFollows) return false;
        if ((after == u',' || after == u':') && isDigit(last) && i < n && isDigit(characterAt(i))) return false;
    }
    return true;
}

// ---- The places a mention keeps out of

// Where the places lie. The blocks (front matter; code and raw HTML) and the wiki-links are found in the whole
// text at once; the places inside a paragraph depend on that paragraph alone, so they are found only for the
// paragraph that holds the occurrence asked about (and kept for the next question, which asks further on).
class Places {
public:
    explicit Places(std::u16string_view text);
    // Whether any unit of `r` (within one line) lies in a place.
    bool overlaps(MatchRange r);
    // The kind of the paragraph, heading or table cell holding `r`, if any.
    std::optional<MarkdownStructure::TextBlock::Kind> textKindAt(MatchRange r) const;
    // Whether a link written over `r` would close an opening "[[" before it on its line (in its table cell, since
    // no link crosses a cell's bar) with no "]" between: its "]]" would be the first after that opening. "See
    // [[Notes|" would take "[[Plan]]" written after it for its alias, a wiki's directive "[[!if test="enabled("
    // would end inside its test. Asked in text order, as overlaps is.
    bool joinsAnOpening(MatchRange r);
    // Whether the words of `r` name a link reference definition of the note: "[[Plan]]" written there would hold
    // the reference link "[Plan]" in Markdown.
    bool namesAReference(MatchRange r) const {
        return markdown_.namesReference(
            t_.substr(static_cast<std::size_t>(r.start), static_cast<std::size_t>(r.end - r.start)));
    }

private:
    // What covers a unit of the paragraph being read; the kinds matter where one construct may or may not cross
    // another.
    enum Kind : uint8_t { wikiLink = 1, code = 2, markup = 4, math = 8, tag = 16 };

    // The paragraph, heading or table cell holding `r`, if any.
    const MarkdownStructure::TextBlock* textBlockAt(MatchRange r) const;
    // The start of the line holding `offset`, and the end of that line (at its line feed, or the text's end).
    int32_t lineStartAt(int32_t offset) const;
    int32_t lineEndAt(int32_t offset) const;
    // A line that ends a paragraph: blank, or one with a block's text.
    bool separates(int32_t lineStart, int32_t lineEnd) const;
    void readParagraph(int32_t s, int32_t e);
    void mark(int32_t from, int32_t to, Kind kind) {
        for (int32_t i = std::max(from, s_); i < std::min(to, e_); ++i) mask_[static_cast<std::size_t>(i - s_)] |= kind;
    }
    uint8_t kindsAt(int32_t i) const { return mask_[static_cast<std::size_t>(i - s_)]; }
    bool covered(int32_t i) const { return kindsAt(i) != 0; }
    char16_t at(int32_t i) const { return t_[static_cast<std::size_t>(i)]; }

    void codeSpans(int32_t s, int32_t e);
    void links(int32_t s, int32_t e);
    void htmlTags(int32_t s, int32_t e);
    void urls(int32_t s, int32_t e);
    void mathSpans(int32_t s, int32_t e);
    void tags(int32_t s, int32_t e);
    // From `from`, the end of a bare URL: the next white space or "<".
    int32_t urlEnd(int32_t from, int32_t e) const {
        while (from < e && !isWhiteSpace(at(from)) && at(from) != u'<') ++from;
        return from;
    }

    std::u16string_view t_;
    int32_t body_;                         // where the preview's parser starts reading it
    MarkdownStructure markdown_;           // its blocks and code spans, as the preview reads them
    std::vector<MatchRange> blocks_;       // in text order, disjoint
    std::vector<MatchRange> wikiLinks_;    // in text order, disjoint
    std::vector<MatchRange> found_;        // of the paragraph read last, in text order, disjoint
    std::vector<MatchRange> previewMath_;  // the math the preview's parser reads in that paragraph
    int32_t s_ = 0, e_ = -1;               // that paragraph
    std::vector<uint8_t> mask_;            // its units' kinds while it is read
    MatchRange joined_{0, 0};              // where the last opening found takes in every link written
};

// Whether a range meets any of `ranges` (in text order, disjoint).
bool meets(const std::vector<MatchRange>& ranges, MatchRange r) {
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), r.start,
                                        [](int32_t start, const MatchRange& range) { return start < range.end; });
    return after != ranges.end() && after->start < r.end;
}

// Where the preview's parser starts reading: after a front matter the preview shows apart.
int32_t previewBodyStart(std::u16string_view text) {
    return static_cast<int32_t>(FrontmatterSupport::bodyStart(text).value_or(0));
}

Places::Places(std::u16string_view text) : t_(text), body_(previewBodyStart(text)), markdown_(text, body_) {
    const auto n = static_cast<int32_t>(text.size());
    // The blocks: the code and raw HTML blocks as the preview's parser finds them, the front matter it leaves
    // out, and the front matter as the note parser finds it. The note parser is read with the carriage return
    // of a CR LF as a space: a note written with CR LF then has the same front matter at the same offsets.
    std::vector<MatchRange> found;
    if (body_ > 0) found.push_back({0, body_});
    if (text.starts_with(u"---")) {
        std::u16string spaced;
        std::u16string_view frontText = text;
        if (text.find(u'\r') != std::u16string_view::npos) {
            spaced.assign(text);
            for (std::size_t i = 0; i + 1 < spaced.size(); ++i)
                if (spaced[i] == u'\r' && spaced[i + 1] == u'\n') spaced[i] = u' ';
            frontText = spaced;
        }
        if (const auto front = frontMatterRange(icu::UnicodeString(false, frontText.data(), n))) found.push_back(*front);
    }
    for (const auto& block : markdown_.blocks()) found.push_back(block.range);
    std::sort(found.begin(), found.end(), [](const MatchRange& a, const MatchRange& b) { return a.start < b.start; });
    for (const MatchRange& r : found) {
        if (!blocks_.empty() && r.start <= blocks_.back().end) blocks_.back().end = std::max(blocks_.back().end, r.end);
        else if (r.end > r.start) blocks_.push_back(r);
    }
    wikiLinks_ = wikiLinkSpans(text);
}

const MarkdownStructure::TextBlock* Places::textBlockAt(MatchRange r) const {
    const auto& texts = markdown_.textBlocks();
    const auto text =
        std::upper_bound(texts.begin(), texts.end(), r.start,
                         [](int32_t start, const MarkdownStructure::TextBlock& t) { return start < t.range.end; });
    if (text == texts.end() || text->range.start > r.start || text->range.end < r.end) return nullptr;
    return &*text;
}

std::optional<MarkdownStructure::TextBlock::Kind> Places::textKindAt(MatchRange r) const {
    const auto* text = textBlockAt(r);
    return text ? std::optional(text->kind) : std::nullopt;
}

// Every opening counts, whatever follows it: readers differ on what an opening that holds no link of theirs is (a
// wiki's directive, "[[Notes^x", "[[a [b"), and each of them may end it at the first "]]". The stretch an opening
// reaches runs from it to the next "]" or line break, so one look serves the whole stretch, and the rule stays
// linear.
bool Places::joinsAnOpening(MatchRange r) {
    if (r.start >= joined_.start && r.start < joined_.end) return true;
    int32_t from = 0, to = static_cast<int32_t>(t_.size());
    if (const auto* text = textBlockAt(r); text && text->kind == MarkdownStructure::TextBlock::Kind::tableCell) {
        from = text->range.start;
        to = text->range.end;
    }
    const auto endsReach = [&](int32_t i) { return at(i) == u']' || at(i) == u'\n' || at(i) == u'\r'; };
    int32_t start = r.start;
    while (start > from && !endsReach(start - 1)) --start;
    const std::u16string_view before = t_.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(r.start - start));
    if (before.find(u"[[") == std::u16string_view::npos) return false;
    int32_t end = r.start;
    while (end < to && !endsReach(end)) ++end;
    joined_ = {r.start, end};
    return true;
}

bool Places::overlaps(MatchRange r) {
    if (meets(blocks_, r) || meets(wikiLinks_, r)) return true;
    // A cell beyond its table's columns: the preview leaves it out, so a link there would show nowhere.
    if (textKindAt(r) == MarkdownStructure::TextBlock::Kind::surplusCell) return true;
    if (r.start < s_ || r.start >= e_) {
        // The paragraph around the occurrence's line (which names something, so it is not blank, and lies outside
        // every block): the lines before and after it up to a blank one, a block or the text's ends.
        const auto n = static_cast<int32_t>(t_.size());
        int32_t s = lineStartAt(r.start);
        while (s > 0) {
            const int32_t before = lineStartAt(s - 1);
            if (separates(before, s - 1)) break;
            s = before;
        }
        int32_t e = lineEndAt(r.start);
        while (e < n) {
            const int32_t after = lineEndAt(e + 1);
            if (separates(e + 1, after)) break;
            e = after;
        }
        readParagraph(s, std::min(e + 1, n));
    }
    return meets(found_, r);
}

int32_t Places::lineStartAt(int32_t offset) const {
    const std::size_t feed = offset > 0 ? t_.rfind(u'\n', static_cast<std::size_t>(offset - 1)) : std::u16string_view::npos;
    return feed == std::u16string_view::npos ? 0 : static_cast<int32_t>(feed) + 1;
}

int32_t Places::lineEndAt(int32_t offset) const {
    return static_cast<int32_t>(std::min(t_.find(u'\n', static_cast<std::size_t>(offset)), t_.size()));
}

bool Places::separates(int32_t lineStart, int32_t lineEnd) const {
    bool blank = true;
    for (int32_t i = lineStart; i < lineEnd && blank; ++i) blank = at(i) == u' ' || at(i) == u'\t' || at(i) == u'\r';
    return blank || meets(blocks_, {lineStart, std::max(lineEnd, lineStart + 1)});
}

void Places::readParagraph(int32_t s, int32_t e) {
    s_ = s;
    e_ = e;
    found_.clear();
    mask_.assign(static_cast<std::size_t>(e - s), 0);
    const auto first = std::upper_bound(wikiLinks_.begin(), wikiLinks_.end(), s,
                                        [](int32_t start, const MatchRange& link) { return start < link.end; });
    for (auto link = first; link != wikiLinks_.end() && link->start < e; ++link) mark(link->start, link->end, wikiLink);
    codeSpans(s, e);
    links(s, e);
    htmlTags(s, e);
    urls(s, e);
    mathSpans(s, e);
    tags(s, e);
    for (const MatchRange& m : previewMath_) mark(m.start, m.end, math);
    for (int32_t i = s; i < e;) {
        if (!covered(i)) {
            ++i;
            continue;
        }
        const int32_t start = i;
        while (i < e && covered(i)) ++i;
        found_.push_back({start, i});
    }
}

// The code spans of the paragraphs, headings and table cells that meet the paragraph, as the preview's parser
// finds them; and the math it reads there, marked once the paragraph's other places are (so that math as
// paired below still finds what it did).
void Places::codeSpans(int32_t s, int32_t e) {
    previewMath_.clear();
    const auto& texts = markdown_.textBlocks();
    auto text = std::upper_bound(texts.begin(), texts.end(), s, [](int32_t start, const MarkdownStructure::TextBlock& t) {
        return start < t.range.end;
    });
    for (; text != texts.end() && text->range.start < e; ++text)
        for (const auto& span : markdown_.codeSpans(*text, &previewMath_)) mark(span.range.start, span.range.end, code);
}

// The texts of links and images (their "!" changes nothing here), with brackets and parentheses paired across
// the paragraph outside code and wiki-links: "[text](destination)" and a reference link in each of its forms,
// "[text][label]", "[text][]" and "[text]", whose text must stay as its definition names it; and link reference
// definitions. A bracketed text is taken for a link's text whether or not a definition names it: a definition may
// come later, and other readers of the note (wikis, documentation tools) link a bracketed name without one.
void Places::links(int32_t s, int32_t e) {
    std::vector<int32_t> partner(static_cast<std::size_t>(e - s), -1);  // of an opening "[" or "("
    std::vector<int32_t> brackets, parentheses;
    for (int32_t i = s; i < e; ++i) {
        if (covered(i)) continue;
        switch (at(i)) {
            case u'\\': ++i; break;  // an escaped bracket is text
            case u'[': brackets.push_back(i); break;
            case u'(': parentheses.push_back(i); break;
            case u']':
                if (!brackets.empty()) {
                    partner[static_cast<std::size_t>(brackets.back() - s)] = i;
                    brackets.pop_back();
                }
                break;
            case u')':
                if (!parentheses.empty()) {
                    partner[static_cast<std::size_t>(parentheses.back() - s)] = i;
                    parentheses.pop_back();
                }
                break;
            default: break;
        }
    }

    // "[label]: destination" on a line of its own, indented three spaces at most; "[^note]:" is a footnote's text.
    // Read before the bracketed texts are marked, which would hide the labels.
    for (int32_t lineStart = s; lineStart < e;) {
        int32_t lineEnd = lineStart;
        while (lineEnd < e && at(lineEnd) != u'\n') ++lineEnd;
        int32_t i = lineStart;
        while (i < lineEnd && i - lineStart < 3 && at(i) == u' ') ++i;
        if (i + 1 < lineEnd && at(i) == u'[' && at(i + 1) != u'^' && !covered(i)) {
            int32_t close = i + 1;
            while (close < lineEnd && at(close) != u']') ++close;
            if (close + 1 < lineEnd && at(close + 1) == u':') mark(lineStart, lineEnd, markup);
        }
        lineStart = lineEnd + 1;
    }

    int32_t markedUntil = s;  // a link inside a marked one adds nothing
    for (int32_t i = s; i < e; ++i) {
        if (i < markedUntil || at(i) != u'[') continue;
        const int32_t close = partner[static_cast<std::size_t>(i - s)];
        if (close < 0) continue;
        int32_t end = close;  // a shortcut's text, or the text and its destination or label
        if (close + 1 < e && (at(close + 1) == u'(' || at(close + 1) == u'['))
            end = std::max(end, partner[static_cast<std::size_t>(close + 1 - s)]);
        mark(i, end + 1, markup);
        markedUntil = end + 1;
    }
}

// "<" and a letter, "/", "!" or "?" up to the next ">": tags, declarations and autolinks; "<!--" up to "-->".
void Places::htmlTags(int32_t s, int32_t e) {
    bool noCommentEnd = false;  // a search for "-->" failed: none follows
    for (int32_t i = s; i + 1 < e; ++i) {
        if (at(i) != u'<' || covered(i)) continue;
        if (!noCommentEnd && i + 3 < e && at(i + 1) == u'!' && at(i + 2) == u'-' && at(i + 3) == u'-') {
            const auto found = t_.substr(0, static_cast<std::size_t>(e)).find(u"-->", static_cast<std::size_t>(i + 4));
            if (found != std::u16string_view::npos) {
                mark(i, static_cast<int32_t>(found) + 3, markup);
                i = static_cast<int32_t>(found) + 2;
                continue;
            }
            noCommentEnd = true;
        }
        const char16_t c = at(i + 1);
        if (!isAsciiLetter(c) && c != u'/' && c != u'!' && c != u'?') continue;
        int32_t close = i + 1;
        while (close < e && at(close) != u'>') ++close;
        if (close >= e) return;  // no ">" after this "<", nor after any later one
        mark(i, close + 1, markup);
        i = close;
    }
}

// Bare URLs as autolinks find them: a scheme and "://", or "www." after a space or the start, up to the next
// white space; and e-mail addresses.
void Places::urls(int32_t s, int32_t e) {
    const auto isSchemeCharacter = [](char16_t c) { return isAsciiAlphanumeric(c) || c == u'+' || c == u'.' || c == u'-'; };
    for (int32_t i = s; i + 2 < e; ++i) {
        if (at(i) != u':' || at(i + 1) != u'/' || at(i + 2) != u'/' || covered(i)) continue;
        int32_t start = i;
        while (start > s && isSchemeCharacter(at(start - 1))) --start;
        while (start < i && !isAsciiLetter(at(start))) ++start;  // a scheme begins with a letter
        if (start == i) continue;
        const int32_t end = urlEnd(i + 3, e);
        mark(start, end, markup);
        i = end - 1;
    }
    for (int32_t i = s; i + 4 <= e; ++i) {
        if (at(i) != u'w' || t_.substr(static_cast<std::size_t>(i), 4) != u"www." || covered(i)) continue;
        const char16_t before = i > s ? at(i - 1) : u' ';
        if (!isWhiteSpace(before) && before != u'*' && before != u'_' && before != u'~' && before != u'(') continue;
        const int32_t end = urlEnd(i, e);
        mark(i, end, markup);
        i = end - 1;
    }
    const auto isLocal = [](char16_t c) { return isAsciiAlphanumeric(c) || c == u'.' || c == u'+' || c == u'-' || c == u'_'; };
    const auto isDomain = [](char16_t c) { return isAsciiAlphanumeric(c) || c == u'.' || c == u'-' || c == u'_'; };
    for (int32_t i = s; i < e; ++i) {
        if (at(i) != u'@' || covered(i)) continue;
        int32_t start = i;
        while (start > s && isLocal(at(start - 1))) --start;
        int32_t end = i + 1;
        while (end < e && isDomain(at(end))) ++end;
        while (end > i + 1 && (at(end - 1) == u'.' || at(end - 1) == u'-' || at(end - 1) == u'_')) --end;
        // A local part, and a domain of at least two parts.
        if (start == i || std::find(t_.begin() + i + 1, t_.begin() + end, u'.') == t_.begin() + end) continue;
        mark(start, end, markup);
        i = end - 1;
    }
}

// Math paired more widely than the preview's parser reads it (codeSpans), so that a price between two dollars
// stays unlinked as before: "$$" with the next "$$" in the paragraph, then on each line a "$" that no "\" or
// "$" precedes and no "$" follows, with the next "$" after at least one character that no "\" or "$" precedes.
// Code, markup and URLs end these stretches of text, so math does not cross them.
void Places::mathSpans(int32_t s, int32_t e) {
    const auto blocked = [&](int32_t i) { return (kindsAt(i) & ~(wikiLink | tag)) != 0; };
    std::vector<int32_t> pairs;
    for (int32_t i = s; i + 1 < e;) {
        if (blocked(i)) {
            if (pairs.size() % 2 == 1) pairs.pop_back();  // an opening "$$" this stretch never closes
            ++i;
        } else if (at(i) == u'$' && at(i + 1) == u'$') {
            if (pairs.size() % 2 == 1 && pairs.back() + 2 == i) {  // no character between: not math yet
                i += 1;
                continue;
            }
            pairs.push_back(i);
            i += 2;
        } else {
            ++i;
        }
    }
    for (std::size_t k = 0; k + 1 < pairs.size(); k += 2) mark(pairs[k], pairs[k + 1] + 2, math);

    const auto afterPlainCharacter = [&](int32_t i) { return i == 0 || (at(i - 1) != u'\\' && at(i - 1) != u'$'); };
    for (int32_t lineStart = s; lineStart < e;) {
        int32_t lineEnd = lineStart;
        while (lineEnd < e && at(lineEnd) != u'\n') ++lineEnd;
        for (int32_t i = lineStart; i < lineEnd; ++i) {
            if (at(i) != u'$' || covered(i) || !afterPlainCharacter(i) || (i + 1 < lineEnd && at(i + 1) == u'$')) continue;
            int32_t close = i + 2;
            while (close < lineEnd && !blocked(close) && !(at(close) == u'$' && afterPlainCharacter(close))) ++close;
            if (close >= lineEnd) break;  // no closing "$" on the line after this one, nor after a later one
            if (blocked(close)) {
                i = close;
                continue;
            }
            mark(i, close + 1, math);
            i = close;
        }
        lineStart = lineEnd + 1;
    }
}

// Tags as the note parser reads them: "#" at a line's start or after white space, then letters, digits, "_",
// "-" and "/", not digits alone.
void Places::tags(int32_t s, int32_t e) {
    for (int32_t i = s; i < e; ++i) {
        if (at(i) != u'#' || covered(i) || (i > 0 && !isWhiteSpace(at(i - 1)))) continue;
        int32_t end = i + 1;
        bool notOnlyDigits = false;
        while (end < e) {
            int32_t next = end;
            UChar32 c;
            U16_NEXT(t_.data(), next, e, c);
            const bool digit = (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
            if (!digit && !u_isalpha(c) && c != u'_' && c != u'-' && c != u'/') break;
            notOnlyDigits |= !digit;
            end = next;
        }
        if (notOnlyDigits) mark(i, end, tag);
        i = end - 1;
    }
}

}  // namespace

namespace {

struct Found {
    MatchRange range;
    bool inTableCell = false;
};

std::optional<Found> findMention(std::u16string_view name, std::u16string_view text, int32_t from, int32_t to) {
    const auto n = static_cast<int32_t>(text.size());
    from = std::clamp(from, 0, n);
    to = std::clamp(to, from, n);
    if (name.empty() || name.find_first_of(u"\n\r\u0085\u2028\u2029") != std::u16string_view::npos) return std::nullopt;
    const std::u16string pattern = folded(name);
    std::optional<Places> places;  // made at the first occurrence that stands alone
    std::optional<Found> found;
    forEachOccurrence(text, from, to, pattern, [&](MatchRange r) {
        if (!standsAlone(text, r)) return false;
        if (!places) places.emplace(text);
        if (places->overlaps(r) || places->joinsAnOpening(r) || places->namesAReference(r)) return false;
        found = Found{r, places->textKindAt(r) == MarkdownStructure::TextBlock::Kind::tableCell};
        return true;
    });
    return found;
}

}  // namespace

std::optional<MatchRange> firstMention(std::u16string_view name, std::u16string_view text, int32_t from, int32_t to) {
    const auto found = findMention(name, text, from, to);
    return found ? std::optional(found->range) : std::nullopt;
}

bool isLinkTarget(std::u16string_view target) {
    if (target.empty() || target.find_first_of(u"|#^[]\n\r\u0085\u2028\u2029") != std::u16string_view::npos)
        return false;
    // The preview's parser reads a backslash before ASCII punctuation as an escape, the index as a character: such
    // a target ("Not\" before "]]" or "|", "a\*b") would name one note in the index and another in the preview.
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] != u'\\') continue;
        if (i + 1 == target.size() || isAsciiPunctuation(target[i + 1])) return false;
    }
    // The index and the preview trim a target: one that starts or ends with white space would name another.
    return !u_isUWhiteSpace(target.front()) && !u_isUWhiteSpace(target.back());
}

std::optional<MentionLink> mentionLink(std::u16string_view name, std::u16string_view target, std::u16string_view text,
                                       int32_t from, int32_t to) {
    if (!isLinkTarget(target)) return std::nullopt;
    const auto found = findMention(name, text, from, to);
    if (!found) return std::nullopt;
    const MatchRange r = found->range;
    const std::u16string_view written =
        text.substr(static_cast<std::size_t>(r.start), static_cast<std::size_t>(r.end - r.start));
    std::u16string link = u"[[";
    link += target;
    if (written != target) {
        // In a table row a bare "|" would end the cell: the escaped bar keeps the link in one cell, and every
        // reader of links takes it for the alias's bar.
        link += found->inTableCell ? u"\\|" : u"|";
        link += written;
    }
    link += u"]]";
    return MentionLink{found->range, std::move(link)};
}

std::optional<MentionLine> firstMentionLine(std::u16string_view name, std::u16string_view text) {
    const auto found = firstMention(name, text);
    if (!found) return std::nullopt;
    const auto start = static_cast<std::size_t>(found->start);
    const auto lineNumber = 1 + std::count(text.begin(), text.begin() + found->start, u'\n');
    const std::size_t lineStart = start == 0 ? 0 : text.rfind(u'\n', start - 1) + 1;  // npos + 1 is 0
    std::size_t lineEnd = std::min(text.find(u'\n', start), text.size());
    if (lineEnd > lineStart && text[lineEnd - 1] == u'\r') --lineEnd;
    return MentionLine{lineNumber, text.substr(lineStart, lineEnd - lineStart)};
}

std::optional<MatchRange> lineRange(std::u16string_view text, int64_t lineNumber) {
    if (lineNumber < 1) return std::nullopt;
    std::size_t start = 0;
    for (int64_t line = 1; line < lineNumber; ++line) {
        const std::size_t feed = text.find(u'\n', start);
        if (feed == std::u16string_view::npos) return std::nullopt;
        start = feed + 1;
    }
    std::size_t end = std::min(text.find(u'\n', start), text.size());
    if (end > start && text[end - 1] == u'\r') --end;
    return MatchRange{static_cast<int32_t>(start), static_cast<int32_t>(end)};
}

}  // namespace ombrel
