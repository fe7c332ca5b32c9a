#include "core/parse/InlineMarkup.h"

#include "core/parse/LinearScan.h"

#include <unicode/uniset.h>

#include <cstdint>

namespace ombrel::InlineMarkup {

namespace {

using Pos = ScanPos;

// A match of one pass: the range it covers and the part that replaces it.
struct Match {
    Pos end = 0;         // one past the match
    Pos keepStart = 0;   // the capture group kept
    Pos keepEnd = 0;
};

// Runs one pass: `matchAt(p)` tells whether a match starts at p, as the expression tried from p would; the
// text between matches is copied, each match replaced by its kept group, and the search goes on after it.
template <class F>
std::u16string replaceEach(std::u16string_view s, F&& matchAt) {
    std::u16string out;
    out.reserve(s.size());
    const auto n = static_cast<Pos>(s.size());
    Pos copied = 0;
    for (Pos p = 0; p < n;) {
        Match m;
        if (!matchAt(p, m)) {
            ++p;
            continue;
        }
        out.append(s.substr(static_cast<std::size_t>(copied), static_cast<std::size_t>(p - copied)));
        out.append(s.substr(static_cast<std::size_t>(m.keepStart), static_cast<std::size_t>(m.keepEnd - m.keepStart)));
        copied = p = m.end;
    }
    out.append(s.substr(static_cast<std::size_t>(copied)));
    return out;
}

// "[text](target)" with the text starting at `textStart` (at least `minText` units): the text runs to the first
// "]", a "(" must follow, and the target runs to the first ")", not empty.
template <class Brackets, class Parens>
bool bracketedLink(std::u16string_view s, Pos textStart, Pos minText, Brackets& brackets, Parens& parens, Match& m) {
    const auto n = static_cast<Pos>(s.size());
    const Pos close = brackets.from(textStart);
    if (close >= n || close - textStart < minText) return false;
    if (close + 1 >= n || s[close + 1] != u'(') return false;
    const Pos end = parens.from(close + 2);
    if (end >= n || end == close + 2) return false;
    m = {end + 1, textStart, close};
    return true;
}

// "(\*\*|__)(.+?)\1" and "~~(.+?)~~": the nearest closing pair after at least one character, with no line
// terminator before it.
template <class Pairs, class Terminators>
bool pairedMarks(Pos p, Pairs& closings, Terminators& terminators, Match& m, Pos n) {
    const Pos close = closings.from(p + 3);
    if (close + 1 >= n) return false;
    if (terminators.from(p + 2) < close) return false;
    m = {close + 2, p + 2, close};
    return true;
}

// "\w" of the expression engine, plus "*".
const icu::UnicodeSet& wordOrStar() {
    static const icu::UnicodeSet set = [] {
        icu::UnicodeSet s;
        s.addAll(wordCharacters()).add(u'*');
        s.freeze();
        return s;
    }();
    return set;
}

}  // namespace

std::u16string withoutImages(std::u16string_view s) {
    const auto n = static_cast<Pos>(s.size());
    auto brackets = NextFinder(s, [&](Pos i) { return s[i] == u']'; });
    auto parens = NextFinder(s, [&](Pos i) { return s[i] == u')'; });
    return replaceEach(s, [&](Pos p, Match& m) {
        return p + 1 < n && s[p] == u'!' && s[p + 1] == u'[' && bracketedLink(s, p + 2, 0, brackets, parens, m);
    });
}

std::u16string withoutLinks(std::u16string_view s) {
    auto brackets = NextFinder(s, [&](Pos i) { return s[i] == u']'; });
    auto parens = NextFinder(s, [&](Pos i) { return s[i] == u')'; });
    return replaceEach(s, [&](Pos p, Match& m) {
        return s[p] == u'[' && bracketedLink(s, p + 1, 1, brackets, parens, m);
    });
}

std::u16string withoutBold(std::u16string_view s) {
    const auto n = static_cast<Pos>(s.size());
    auto pair = [&](char16_t c) { return [&s, n, c](Pos i) { return s[i] == c && i + 1 < n && s[i + 1] == c; }; };
    auto stars = NextFinder(s, pair(u'*'));
    auto underscores = NextFinder(s, pair(u'_'));
    auto terminators = NextFinder(s, [&](Pos i) { return isLineTerminator(s[i]); });
    return replaceEach(s, [&](Pos p, Match& m) {
        if (p + 1 >= n || s[p + 1] != s[p]) return false;
        if (s[p] == u'*') return pairedMarks(p, stars, terminators, m, n);
        if (s[p] == u'_') return pairedMarks(p, underscores, terminators, m, n);
        return false;
    });
}

std::u16string withoutStrikethrough(std::u16string_view s) {
    const auto n = static_cast<Pos>(s.size());
    auto tildes = NextFinder(s, [&](Pos i) { return s[i] == u'~' && i + 1 < n && s[i + 1] == u'~'; });
    auto terminators = NextFinder(s, [&](Pos i) { return isLineTerminator(s[i]); });
    return replaceEach(s, [&](Pos p, Match& m) {
        return p + 1 < n && s[p] == u'~' && s[p + 1] == u'~' && pairedMarks(p, tildes, terminators, m, n);
    });
}

// An opening "*" or "_" not after a word character or "*", then at least one character, then the nearest
// "*" or "_" not followed by one, with no line terminator between.
std::u16string withoutItalic(std::u16string_view s) {
    const auto n = static_cast<Pos>(s.size());
    const icu::UnicodeSet& wordish = wordOrStar();
    auto isMark = [&](Pos i) { return s[i] == u'*' || s[i] == u'_'; };
    auto closings = NextFinder(s, [&](Pos i) { return isMark(i) && !(i + 1 < n && wordish.contains(codePointAt(s, i + 1))); });
    auto terminators = NextFinder(s, [&](Pos i) { return isLineTerminator(s[i]); });
    return replaceEach(s, [&](Pos p, Match& m) {
        if (!isMark(p) || (p > 0 && wordish.contains(codePointBefore(s, p)))) return false;
        if (p + 1 >= n) return false;
        const Pos first = p + 1 + (U16_IS_LEAD(s[p + 1]) && p + 2 < n && U16_IS_TRAIL(s[p + 2]) ? 2 : 1);
        const Pos close = closings.from(first);
        if (close >= n || terminators.from(p + 1) < close) return false;
        m = {close + 1, p + 1, close};
        return true;
    });
}

std::u16string withoutCode(std::u16string_view s) {
    const auto n = static_cast<Pos>(s.size());
    auto ticks = NextFinder(s, [&](Pos i) { return s[i] == u'`'; });
    return replaceEach(s, [&](Pos p, Match& m) {
        if (s[p] != u'`') return false;
        const Pos close = ticks.from(p + 1);
        if (close >= n || close == p + 1) return false;
        m = {close + 1, p + 1, close};
        return true;
    });
}

std::u16string stripped(std::u16string_view s) {
    return withoutCode(withoutStrikethrough(withoutItalic(withoutBold(withoutLinks(withoutImages(s))))));
}

}  // namespace ombrel::InlineMarkup
