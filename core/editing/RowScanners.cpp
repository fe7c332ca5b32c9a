#include "core/editing/RowScanners.h"

#include <unicode/uchar.h>
#include <unicode/uniset.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

#include "core/editing/TextRange.h"
#include "core/parse/LinearScan.h"
#include "core/parse/WikiLinks.h"

namespace ombrel::editing {

namespace {

using Pos = ScanPos;
using View = std::u16string_view;

// ---- The engine's classes ----------------------------------------------------------------------------------

enum : uint8_t { kSpace = 1, kWord = 2, kDigit = 4, kLetter = 8, kNumber = 16 };

// "\s" is White_Space, "\d" Nd, "\p{L}" and "\p{N}" the letter and number categories.
uint8_t classesOf(UChar32 c) {
    uint8_t flags = 0;
    if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) flags |= kSpace;
    if (wordCharacters().contains(c)) flags |= kWord;
    const uint32_t category = U_GET_GC_MASK(c);
    if (category & U_GC_ND_MASK) flags |= kDigit;
    if (category & U_GC_L_MASK) flags |= kLetter;
    if (category & U_GC_N_MASK) flags |= kNumber;
    return flags;
}

// The classes of every code unit, built once: the scanners ask for them at almost every position.
const std::vector<uint8_t>& bmpClasses() {
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(0x10000);
        for (UChar32 c = 0; c < 0x10000; ++c) t[static_cast<std::size_t>(c)] = classesOf(c);
        return t;
    }();
    return table;
}

bool is(UChar32 c, uint8_t cls) {
    if (c >= 0 && c < 0x10000) return bmpClasses()[static_cast<std::size_t>(c)] & cls;
    return classesOf(c) & cls;
}

// No white space lies outside the BMP, and no surrogate is white space: a code unit tells.
bool isSpace(char16_t c) { return bmpClasses()[c] & kSpace; }

// Where "$" matches with the lines option: at the end, or before a line terminator that is not the line feed of
// a CR LF.
bool dollarAt(View s, Pos x) {
    const auto n = static_cast<Pos>(s.size());
    if (x >= n) return true;
    return isLineTerminator(s[x]) && !(s[x] == u'\n' && x > 0 && s[x - 1] == u'\r');
}

// ---- Scanning ----------------------------------------------------------------------------------------------

class Scan {
public:
    Scan(View s, int32_t offset, const std::function<void(const RowMatch&)>& f)
        : s(s), n(textLength(s)), offset_(offset), f_(f) {}

    void emit(std::initializer_list<GroupSpan> groups) {
        RowMatch m;
        m.rangeCount = static_cast<int32_t>(groups.size());
        std::size_t i = 0;
        for (const GroupSpan& g : groups) m.groups[i++] = {g.start + offset_, g.end + offset_};
        f_(m);
    }

    // The first position >= `from` where the engine tries a row that starts with "^" (lines option): the start,
    // and after every line terminator but the end and the line feed of a CR LF; n if none.
    Pos lineStart(Pos from) {
        for (Pos i = from;; ++i) {
            if (i >= n) return n;
            if (i == 0 || (isLineTerminator(s[i - 1]) && !(s[i - 1] == u'\r' && s[i] == u'\n'))) {
                examined += i - from + 1;
                return i;
            }
        }
    }

    // The first position >= `from` holding `c`; n if none.
    Pos find(char16_t c, Pos from) {
        if (from >= n) return n;
        const std::size_t at = s.find(c, static_cast<std::size_t>(from));
        const Pos p = at == View::npos ? n : static_cast<Pos>(at);
        examined += p - from + 1;
        return p;
    }

    // The end of the run of `c` that starts at `from`.
    Pos runOf(char16_t c, Pos from) {
        Pos i = from;
        while (i < n && s[i] == c) ++i;
        examined += i - from + 1;
        return i;
    }

    // The end of the run of white space (line terminators included) that starts at `from`.
    Pos spaceRun(Pos from) {
        Pos i = from;
        while (i < n && isSpace(s[i])) ++i;
        examined += i - from + 1;
        return i;
    }

    // The first line terminator at or after `from`; n if none.
    Pos lineEnd(Pos from) {
        Pos i = from;
        while (i < n && !isLineTerminator(s[i])) ++i;
        examined += i - from + 1;
        return i;
    }

    // "\s*$" after a mark that ends at `from`, with the greedy "\s*" giving back one character at a time: the end
    // of the longest such match, or -1.
    Pos trailingSpaceToLineEnd(Pos from) {
        const Pos end = spaceRun(from);
        for (Pos x = end; x >= from; --x) {
            ++examined;
            if (dollarAt(s, x)) return x;
        }
        return -1;
    }

    bool at(Pos i, char16_t c) const { return i >= 0 && i < n && s[i] == c; }
    bool startsWith(Pos i, std::u16string_view what) const {
        return i >= 0 && static_cast<std::size_t>(i) + what.size() <= s.size() &&
               s.substr(static_cast<std::size_t>(i), what.size()) == what;
    }

    const View s;
    const Pos n;
    int64_t examined = 0;

private:
    int32_t offset_;
    const std::function<void(const RowMatch&)>& f_;
};

// Tries a row that starts with "^" at every line start in turn. `tryAt(p)` emits the match that starts at p, if
// any, and tells where the search goes on: the match's end, or where a try can find something new.
template <class Try>
void eachLineStart(Scan& x, Try&& tryAt) {
    for (Pos p = x.lineStart(0); p < x.n; p = x.lineStart(std::max<Pos>(tryAt(p), p + 1))) {
    }
}

// ---- Row 1: front matter -----------------------------------------------------------------------------------

// "\A---[ \t]*\n([\s\S]*?)\n---[ \t]*(?:\n|\z)": only at the start; the body ends at the first "\n---" line
// holding nothing but blanks or tabs after its dashes.
void frontmatter(Scan& x) {
    const auto blanks = [&](Pos i) {
        while (i < x.n && (x.s[i] == u' ' || x.s[i] == u'\t')) ++i;
        return i;
    };
    if (!x.startsWith(0, u"---")) return;
    const Pos open = blanks(3);
    if (!x.at(open, u'\n')) return;
    const Pos body = open + 1;
    for (Pos b = x.find(u'\n', body); b < x.n; b = x.find(u'\n', b + 1)) {
        if (!x.startsWith(b + 1, u"---")) continue;
        const Pos end = blanks(b + 4);
        x.examined += end - b;
        if (end == x.n || x.s[end] == u'\n') {
            x.emit({{0, end == x.n ? x.n : end + 1}, {body, b}});
            return;
        }
    }
}

// ---- Row 4: inline math ------------------------------------------------------------------------------------

// "(?<!\$)\$(?!\$)([^\n$]+?)(?<!\$)\$(?!\$)": the formula cannot hold "$", so only the next "$" can close.
void inlineMath(Scan& x) {
    for (Pos p = x.find(u'$', 0); p < x.n; p = x.find(u'$', p)) {
        if (x.at(p - 1, u'$') || x.at(p + 1, u'$')) {
            ++p;
            continue;
        }
        Pos j = p + 1;
        while (j < x.n && x.s[j] != u'\n' && x.s[j] != u'$') ++j;
        x.examined += j - p;
        if (j > p + 1 && x.at(j, u'$') && !x.at(j + 1, u'$')) {
            x.emit({{p, j + 1}, {p + 1, j}});
            p = j + 1;
        } else {
            p = j;  // any "$" before j would have stopped the walk
        }
    }
}

// ---- Row 5: ATX heading ------------------------------------------------------------------------------------

// "^(#{1,6}\s+)(.+)$" with the lines option. "\s+" runs on over line ends; when it reaches the end of the text,
// it gives back characters until "." can take one.
void heading(Scan& x) {
    eachLineStart(x, [&](Pos p) {
        const Pos marks = x.s[p] == u'#' ? x.runOf(u'#', p) : p;
        const Pos spaces = marks > p && marks - p <= 6 ? x.spaceRun(marks) : marks;
        if (spaces == marks) return p + 1;
        Pos title = spaces;
        if (title == x.n) {
            title = x.n - 1;
            while (title > marks && isLineTerminator(x.s[title])) --title;
            x.examined += x.n - title;
            if (title == marks) return p + 1;  // "\s+" must keep one character
        }
        const Pos end = x.lineEnd(title);
        x.emit({{p, end}, {p, title}, {title, end}});
        return end;
    });
}

// ---- Rows 6 to 9: paired marks -----------------------------------------------------------------------------

// A closing mark is looked for after at least one character, up to the first character the content cannot hold.
// When none is found, every later opening of the same kind before that character fails as well (its closing
// marks would be among those just tried): `failedBefore` remembers where such openings start to count again.
struct PairedMarks {
    Pos contentFrom;                          // where the content starts
    std::function<bool(Pos)> closesAt;        // a closing mark starts here
    std::function<bool(char16_t)> stopsContent;
    Pos closeLength;
};

// The position of the closing mark, or -1 with `stop` set to where the content had to stop.
Pos closingMark(Scan& x, const PairedMarks& m, Pos& stop) {
    if (m.contentFrom >= x.n || m.stopsContent(x.s[m.contentFrom])) {
        stop = m.contentFrom;
        return -1;
    }
    for (Pos j = m.contentFrom + 1;; ++j) {
        ++x.examined;
        if (j >= x.n) {
            stop = x.n;
            return -1;
        }
        if (m.closesAt(j)) return j;
        if (m.stopsContent(x.s[j])) {
            stop = j;
            return -1;
        }
    }
}

// "(\*\*\*|___)(.+?)(\1)"
void boldItalic(Scan& x) {
    std::array<Pos, 2> failedBefore{-1, -1};
    for (Pos p = 0; p + 3 <= x.n; ++p) {
        ++x.examined;
        const char16_t c = x.s[p];
        if ((c != u'*' && c != u'_') || !x.at(p + 1, c) || !x.at(p + 2, c)) continue;
        Pos& failed = failedBefore[c == u'*' ? 0 : 1];
        if (p < failed) continue;
        const std::u16string_view mark = c == u'*' ? u"***" : u"___";
        const PairedMarks m{p + 3, [&](Pos j) { return x.startsWith(j, mark); },
                            [](char16_t ch) { return isLineTerminator(ch); }, 3};
        Pos stop = 0;
        const Pos close = closingMark(x, m, stop);
        if (close < 0) {
            failed = stop;
            continue;
        }
        x.emit({{p, close + 3}, {p, p + 3}, {p + 3, close}, {close, close + 3}});
        p = close + 3 - 1;
    }
}

bool isStarOrUnderscore(char16_t c) { return c == u'*' || c == u'_'; }

// "(?<![*_])(\*\*(?!\*)|__(?!_))(.+?)(\1)(?![*_])"
void bold(Scan& x) {
    std::array<Pos, 2> failedBefore{-1, -1};
    for (Pos p = 0; p + 2 <= x.n; ++p) {
        ++x.examined;
        const char16_t c = x.s[p];
        if (!isStarOrUnderscore(c) || !x.at(p + 1, c) || x.at(p + 2, c)) continue;
        if (p > 0 && isStarOrUnderscore(x.s[p - 1])) continue;
        Pos& failed = failedBefore[c == u'*' ? 0 : 1];
        if (p < failed) continue;
        const PairedMarks m{p + 2,
                            [&](Pos j) {
                                return x.at(j, c) && x.at(j + 1, c) && !(j + 2 < x.n && isStarOrUnderscore(x.s[j + 2]));
                            },
                            [](char16_t ch) { return isLineTerminator(ch); }, 2};
        Pos stop = 0;
        const Pos close = closingMark(x, m, stop);
        if (close < 0) {
            failed = stop;
            continue;
        }
        x.emit({{p, close + 2}, {p, p + 2}, {p + 2, close}, {close, close + 2}});
        p = close + 2 - 1;
    }
}

bool isWordOrStar(UChar32 c) { return c == u'*' || is(c, kWord); }

// "(?<![\w*])(\*(?!\*)|_(?!_))(?!\s)(.+?)(?<!\s)\1(?![\w*])"; the closing mark is no group.
void italic(Scan& x) {
    std::array<Pos, 2> failedBefore{-1, -1};
    for (Pos p = 0; p + 1 < x.n; ++p) {
        ++x.examined;
        const char16_t c = x.s[p];
        if (!isStarOrUnderscore(c) || x.at(p + 1, c) || isSpace(x.s[p + 1])) continue;
        if (p > 0 && isWordOrStar(codePointBefore(x.s, p))) continue;
        Pos& failed = failedBefore[c == u'*' ? 0 : 1];
        if (p < failed) continue;
        const PairedMarks m{p + 1,
                            [&](Pos j) {
                                return x.s[j] == c && !isSpace(x.s[j - 1]) &&
                                       !(j + 1 < x.n && isWordOrStar(codePointAt(x.s, j + 1)));
                            },
                            [](char16_t ch) { return isLineTerminator(ch); }, 1};
        Pos stop = 0;
        const Pos close = closingMark(x, m, stop);
        if (close < 0) {
            failed = stop;
            continue;
        }
        x.emit({{p, close + 1}, {p, p + 1}, {p + 1, close}});
        p = close + 1 - 1;
    }
}

// "(~~)([^\n]+?)(~~)": the content may hold any character but a line feed.
void strikethrough(Scan& x) {
    Pos failed = -1;
    for (Pos p = x.find(u'~', 0); p < x.n; p = x.find(u'~', p + 1)) {
        if (!x.at(p + 1, u'~') || p < failed) continue;
        const PairedMarks m{p + 2, [&](Pos j) { return x.startsWith(j, u"~~"); }, [](char16_t ch) { return ch == u'\n'; },
                            2};
        Pos stop = 0;
        const Pos close = closingMark(x, m, stop);
        if (close < 0) {
            failed = stop;
            continue;
        }
        x.emit({{p, close + 2}, {p, p + 2}, {p + 2, close}, {close, close + 2}});
        p = close + 2 - 1;
    }
}

// ---- Row 10: inline code -----------------------------------------------------------------------------------

// "(`+)([^\n]+?)(\1)". The greedy run of k backquotes gives back one at a time, and for each k the content is
// the shortest that is followed by k backquotes: inside the opening run itself when it holds 2k + 1 of them,
// else at the start of the first later run of at least k on the line. So the longest k that some later run
// (or the opening run) allows wins. The runs of a line are listed once, with the longest run from each on.
void inlineCode(Scan& x) {
    struct Run {
        Pos start, length;
    };
    std::vector<Run> runs;                // the runs after some opening on the current line
    std::vector<Pos> longestFrom;         // the longest of runs[i..]
    Pos listedLineEnd = -1, listedFrom = -1;
    for (Pos p = x.find(u'`', 0); p < x.n;) {
        const Pos runEnd = x.runOf(u'`', p);
        const Pos r = runEnd - p;
        // The runs of the line are listed once; later openings on it look them up.
        const bool listed = listedFrom <= runEnd && runEnd <= listedLineEnd;
        const Pos lineEnd = listed ? listedLineEnd : x.find(u'\n', runEnd);
        if (!listed) {
            runs.clear();
            for (Pos i = x.find(u'`', runEnd); i < lineEnd; i = x.find(u'`', i)) {
                const Pos end = x.runOf(u'`', i);
                runs.push_back({i, end - i});
                i = end;
            }
            longestFrom.assign(runs.size() + 1, 0);
            for (std::size_t i = runs.size(); i-- > 0;) longestFrom[i] = std::max(longestFrom[i + 1], runs[i].length);
            listedLineEnd = lineEnd;
            listedFrom = runEnd;
        }
        const auto later = std::lower_bound(runs.begin(), runs.end(), runEnd,
                                            [](const Run& run, Pos at) { return run.start < at; });
        const auto laterIndex = static_cast<std::size_t>(later - runs.begin());
        const Pos insideRun = (r - 1) / 2;
        const Pos fromLaterRun = std::min(r, longestFrom[laterIndex]);
        const Pos k = std::max(insideRun, fromLaterRun);
        if (k < 1) {  // no backquote later on the line, and too few in this run
            p = x.find(u'`', lineEnd);
            continue;
        }
        Pos close = p + k + 1;
        if (fromLaterRun > insideRun) {
            auto run = later;
            while (run->length < k) ++run, ++x.examined;
            close = run->start;
        }
        x.emit({{p, close + k}, {p, p + k}, {p + k, close}, {close, close + k}});
        p = close + k;
        if (!x.at(p, u'`')) p = x.find(u'`', p);
    }
}

// ---- Rows 11 to 13: links ----------------------------------------------------------------------------------

// "(!\[)([^\]\n]*)(\]\([^\n]+?\))": the alternative text runs to the first "]", "(" follows, and the destination
// to the first ")" after at least one character.
void image(Scan& x) {
    auto brackets = NextFinder(x.s, [&](Pos i) { return x.s[i] == u']' || x.s[i] == u'\n'; });
    auto parens = NextFinder(x.s, [&](Pos i) { return x.s[i] == u')' || x.s[i] == u'\n'; });
    for (Pos p = x.find(u'!', 0); p < x.n; p = x.find(u'!', p + 1)) {
        if (!x.at(p + 1, u'[')) continue;
        const Pos close = brackets.from(p + 2, &x.examined);
        if (!x.at(close, u']') || !x.at(close + 1, u'(') || close + 2 >= x.n || x.s[close + 2] == u'\n') continue;
        const Pos end = parens.from(close + 3, &x.examined);
        if (!x.at(end, u')')) continue;
        x.emit({{p, end + 1}, {p, p + 2}, {p + 2, close}, {close, end + 1}});
        p = end;
    }
}

// "(\[)([^\n]+?)(\]\([^\n]+?\))": the link text ends at the first "](" after at least one character; when the
// destination finds no ")" there, it finds none after any later "](" of the line either.
void link(Scan& x) {
    auto closers = NextFinder(x.s, [&](Pos i) {
        return x.s[i] == u'\n' || (x.s[i] == u']' && i + 1 < x.n && x.s[i + 1] == u'(');
    });
    auto parens = NextFinder(x.s, [&](Pos i) { return x.s[i] == u')' || x.s[i] == u'\n'; });
    for (Pos p = x.find(u'[', 0); p < x.n; p = x.find(u'[', p + 1)) {
        if (p + 1 >= x.n || x.s[p + 1] == u'\n') continue;
        const Pos close = closers.from(p + 2, &x.examined);
        if (!x.at(close, u']') || close + 2 >= x.n || x.s[close + 2] == u'\n') continue;
        const Pos end = parens.from(close + 3, &x.examined);
        if (!x.at(end, u')')) continue;
        x.emit({{p, end + 1}, {p, p + 1}, {p + 1, close}, {close, end + 1}});
        p = end;
    }
}

// "(\[)([^\]\n]+)(\])(\[)([^\]\n]*)(\])"
void referenceLink(Scan& x) {
    const auto bracketOrLineFeed = [&](Pos i) { return x.s[i] == u']' || x.s[i] == u'\n'; };
    auto textEnds = NextFinder(x.s, bracketOrLineFeed);
    auto referenceEnds = NextFinder(x.s, bracketOrLineFeed);
    for (Pos p = x.find(u'[', 0); p < x.n; p = x.find(u'[', p + 1)) {
        const Pos close = textEnds.from(p + 1, &x.examined);
        if (close < p + 2 || !x.at(close, u']') || !x.at(close + 1, u'[')) continue;
        const Pos end = referenceEnds.from(close + 2, &x.examined);
        if (!x.at(end, u']')) continue;
        x.emit({{p, end + 1}, {p, p + 1}, {p + 1, close}, {close, close + 1}, {close + 1, close + 2},
                {close + 2, end}, {end, end + 1}});
        p = end;
    }
}

// ---- Rows 14 to 18: line rows ------------------------------------------------------------------------------

// "^(>+\s?)(.*)$": the optional blank may be a line terminator, and then "." runs on over the next line. A
// carriage return taken as the blank cannot stand before "$" at the line feed of its CR LF: the blank is given
// back.
void blockquote(Scan& x) {
    eachLineStart(x, [&](Pos p) {
        if (x.s[p] != u'>') return p + 1;
        const Pos marks = x.runOf(u'>', p);
        const Pos text = marks < x.n && isSpace(x.s[marks]) ? marks + 1 : marks;
        const Pos end = x.lineEnd(text);
        if (text > marks && end == text && x.s[marks] == u'\r' && x.at(end, u'\n')) {
            x.emit({{p, marks}, {p, marks}, {marks, marks}});
            return marks;
        }
        x.emit({{p, end}, {p, text}, {text, end}});
        return end;
    });
}

bool isListMark(char16_t c) { return c == u'-' || c == u'*' || c == u'+'; }

// The list rows start with "\s*", which runs on over blank lines; every line start inside that run of white
// space finds the same first character after it, and so the same answer. `after(p, mark)` tells where the match
// that starts at line start p ends, with `mark` the first character after the white space, or -1.
template <class After>
void afterLeadingSpace(Scan& x, After&& after) {
    eachLineStart(x, [&](Pos p) {
        const Pos mark = x.spaceRun(p);
        const Pos end = mark < x.n ? after(mark) : -1;
        if (end < 0) return mark;
        x.emit({{p, end}, {p, end}});
        return end;
    });
}

// "^(\s*[-*+]\s)"
void listMarker(Scan& x) {
    afterLeadingSpace(x, [&](Pos m) { return isListMark(x.s[m]) && m + 1 < x.n && isSpace(x.s[m + 1]) ? m + 2 : -1; });
}

// "^(\s*\d+\.\s)"
void numberedMarker(Scan& x) {
    afterLeadingSpace(x, [&](Pos m) {
        Pos i = m;
        for (UChar32 c; i < x.n && is(c = codePointAt(x.s, i), kDigit);) i += U16_LENGTH(c);
        x.examined += i - m + 1;
        return i > m && x.at(i, u'.') && i + 1 < x.n && isSpace(x.s[i + 1]) ? i + 2 : -1;
    });
}

// "^(\s*[-*+]\s\[[ xX]\]\s)"
void taskMarker(Scan& x) {
    afterLeadingSpace(x, [&](Pos m) {
        const bool task = isListMark(x.s[m]) && m + 5 < x.n && isSpace(x.s[m + 1]) && x.s[m + 2] == u'[' &&
                          (x.s[m + 3] == u' ' || x.s[m + 3] == u'x' || x.s[m + 3] == u'X') && x.s[m + 4] == u']' &&
                          isSpace(x.s[m + 5]);
        return task ? m + 6 : -1;
    });
}

// "^([-*_]{3,})\s*$"
void thematicBreak(Scan& x) {
    eachLineStart(x, [&](Pos p) {
        Pos run = p;
        while (run < x.n && (x.s[run] == u'-' || x.s[run] == u'*' || x.s[run] == u'_')) ++run;
        x.examined += run - p + 1;
        const Pos end = run - p >= 3 ? x.trailingSpaceToLineEnd(run) : -1;
        if (end < 0) return run;
        x.emit({{p, end}, {p, run}});
        return end;
    });
}

// ---- Rows 19 to 22 -----------------------------------------------------------------------------------------

// "(==)([^=\n]+?)(==)": the text cannot hold "=", so only the next "=" can start the closing pair.
void highlight(Scan& x) {
    for (Pos p = x.find(u'=', 0); p < x.n; p = x.find(u'=', p + 1)) {
        if (!x.at(p + 1, u'=')) continue;
        Pos j = p + 2;
        while (j < x.n && x.s[j] != u'=' && x.s[j] != u'\n') ++j;
        x.examined += j - p;
        if (j < p + 3 || !x.at(j, u'=') || !x.at(j + 1, u'=')) continue;
        x.emit({{p, j + 2}, {p, p + 2}, {p + 2, j}, {j, j + 2}});
        p = j + 1;
    }
}

// "(\[\^)([^\]\n]+)(\])": the text runs to the first "]".
void footnote(Scan& x) {
    auto ends = NextFinder(x.s, [&](Pos i) { return x.s[i] == u']' || x.s[i] == u'\n'; });
    for (Pos p = x.find(u'[', 0); p < x.n; p = x.find(u'[', p + 1)) {
        if (!x.at(p + 1, u'^')) continue;
        const Pos close = ends.from(p + 2, &x.examined);
        if (close < p + 3 || !x.at(close, u']')) continue;
        x.emit({{p, close + 1}, {p, p + 2}, {p + 2, close}, {close, close + 1}});
        p = close;
    }
}

// "(?:^|(?<=\s))#([\p{L}\p{N}_\-/]*[\p{L}_\-/][\p{L}\p{N}_\-/]*)": the name is the whole run of name characters
// after "#", once it holds one that is not a number.
void tag(Scan& x) {
    const auto nameCharacter = [](UChar32 c) { return c == u'_' || c == u'-' || c == u'/' || is(c, kLetter | kNumber); };
    const auto notANumber = [](UChar32 c) { return c == u'_' || c == u'-' || c == u'/' || is(c, kLetter); };
    for (Pos p = x.find(u'#', 0); p < x.n; p = x.find(u'#', p + 1)) {
        if (p > 0 && !isSpace(x.s[p - 1])) continue;
        Pos end = p + 1;
        bool named = false;
        while (end < x.n) {
            const UChar32 c = codePointAt(x.s, end);
            if (!nameCharacter(c)) break;
            named = named || notANumber(c);
            end += U16_LENGTH(c);
        }
        x.examined += end - p;
        if (!named) continue;
        x.emit({{p, end}, {p + 1, end}});
        p = end - 1;
    }
}

// "(\[\[)([^\]\n]+?)(\]\])" as the note's reader reads links (WikiLinks.h): the links the index stores and the
// preview shows, with their brackets, and no other bracketed text, so that what the editor colours as a link is one.
void wikiLink(Scan& x) {
    for (const WikiLink& link : noteWikiLinks(x.s)) {
        const Pos open = link.whole.start, close = link.whole.end - 2;
        x.emit({{open, link.whole.end}, {open, open + 2}, {open + 2, close}, {close, link.whole.end}});
    }
    x.examined += x.n;
}

// ---- Rows 23 to 25 -----------------------------------------------------------------------------------------

// "^(\|.+\|)\s*$": only the last "|" of the line can close, and only when nothing but blanks follows it.
void tableRow(Scan& x) {
    eachLineStart(x, [&](Pos p) {
        if (x.s[p] != u'|') return p + 1;
        const Pos lineEnd = x.lineEnd(p + 1);
        Pos last = lineEnd - 1;
        while (last >= p + 2 && x.s[last] != u'|' && isSpace(x.s[last])) --last;
        x.examined += lineEnd - last;
        const Pos end = last >= p + 2 && x.s[last] == u'|' ? x.trailingSpaceToLineEnd(last + 1) : -1;
        if (end < 0) return lineEnd;
        x.emit({{p, end}, {p, last + 1}});
        return end;
    });
}

// "^(.+)\n(={3,}|-{3,})\s*$"
void setextHeading(Scan& x) {
    eachLineStart(x, [&](Pos p) {
        const Pos text = x.lineEnd(p);
        if (text == p || !x.at(text, u'\n') || !(x.at(text + 1, u'=') || x.at(text + 1, u'-'))) return text;
        const Pos underline = x.runOf(x.s[text + 1], text + 1);
        const Pos end = underline - (text + 1) >= 3 ? x.trailingSpaceToLineEnd(underline) : -1;
        if (end < 0) return text;
        x.emit({{p, end}, {p, text}, {text + 1, underline}});
        return end;
    });
}

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiAlphanumeric(char16_t c) { return isAsciiLetter(c) || (c >= u'0' && c <= u'9'); }

// "(</?[a-zA-Z][a-zA-Z0-9]*(?:\s+[^>]*)?>)": after the name, either ">" at once, or white space and then
// anything (line ends included) up to the first ">".
void htmlTag(Scan& x) {
    auto closings = NextFinder(x.s, [&](Pos i) { return x.s[i] == u'>'; });
    for (Pos p = x.find(u'<', 0); p < x.n; p = x.find(u'<', p + 1)) {
        const Pos name = x.at(p + 1, u'/') ? p + 2 : p + 1;
        if (name >= x.n || !isAsciiLetter(x.s[name])) continue;
        Pos after = name + 1;
        while (after < x.n && isAsciiAlphanumeric(x.s[after])) ++after;
        x.examined += after - p;
        Pos close = -1;
        if (x.at(after, u'>')) close = after;
        else if (after < x.n && isSpace(x.s[after])) close = closings.from(after + 1, &x.examined);
        if (close < 0 || close >= x.n) continue;
        x.emit({{p, close + 1}, {p, close + 1}});
        p = close;
    }
}

// ---- The table ---------------------------------------------------------------------------------------------

void fromBlocks(Scan& x, const std::vector<RowMatch>& blocks) {
    for (const RowMatch& m : blocks) {
        if (m.rangeCount == 4) x.emit({m.groups[0], m.groups[1], m.groups[2], m.groups[3]});
        else x.emit({m.groups[0], m.groups[1]});
    }
    x.examined += 2 * x.n;
}

void scanRow(std::size_t row, Scan& x) {
    switch (row) {
        case 0: return frontmatter(x);
        case 1: return fromBlocks(x, fencedCodeBlocks(x.s));
        case 2: return fromBlocks(x, mathBlocks(x.s));
        case 3: return inlineMath(x);
        case 4: return heading(x);
        case 5: return boldItalic(x);
        case 6: return bold(x);
        case 7: return italic(x);
        case 8: return strikethrough(x);
        case 9: return inlineCode(x);
        case 10: return image(x);
        case 11: return link(x);
        case 12: return referenceLink(x);
        case 13: return blockquote(x);
        case 14: return listMarker(x);
        case 15: return numberedMarker(x);
        case 16: return taskMarker(x);
        case 17: return thematicBreak(x);
        case 18: return highlight(x);
        case 19: return footnote(x);
        case 20: return wikiLink(x);
        case 21: return tag(x);
        case 22: return tableRow(x);
        case 23: return setextHeading(x);
        case 24: return htmlTag(x);
        default: return;
    }
}

}  // namespace

void forEachRowMatch(std::size_t row, std::u16string_view text, int32_t offset,
                     const std::function<void(const RowMatch&)>& f, ScanWork* work) {
    Scan scan(text, offset, f);
    scanRow(row, scan);
    if (work) work->examined += scan.examined;
}

std::vector<RowMatch> rowMatches(std::size_t row, std::u16string_view text, int32_t offset, ScanWork* work) {
    std::vector<RowMatch> out;
    forEachRowMatch(row, text, offset, [&](const RowMatch& m) { out.push_back(m); }, work);
    return out;
}

// "^(`{3,}|\${2}|---\s*$)" with the lines option: "\s*$" after the dashes holds when the white space after them
// reaches a line terminator or the end.
bool holdsBlockDelimiter(std::u16string_view text, ScanWork* work) {
    const std::function<void(const RowMatch&)> none = [](const RowMatch&) {};
    Scan x(text, 0, none);
    bool found = false;
    eachLineStart(x, [&](Pos p) {
        if (x.startsWith(p, u"```") || x.startsWith(p, u"$$")) {
            found = true;
        } else if (x.startsWith(p, u"---")) {
            Pos j = p + 3;
            while (j < x.n && isSpace(x.s[j]) && !isLineTerminator(x.s[j])) ++j;
            x.examined += j - p;
            found = j == x.n || isLineTerminator(x.s[j]);
        }
        return found ? x.n : p + 1;
    });
    if (work) work->examined += x.examined;
    return found;
}

// "^([\w][\w\s.-]*)(:)" with the lines option: "[\w\s.-]*" runs on over line ends and can give back nothing that
// is ":", so the key ends where that run ends, and a ":" must stand there. Every line start inside the run finds
// the same end.
std::vector<RowMatch> frontmatterKeys(std::u16string_view text, int32_t offset, ScanWork* work) {
    std::vector<RowMatch> out;
    const std::function<void(const RowMatch&)> collect = [&](const RowMatch& m) { out.push_back(m); };
    Scan x(text, offset, collect);
    const auto keyCharacter = [](UChar32 c) { return c == u'.' || c == u'-' || is(c, kWord | kSpace); };
    eachLineStart(x, [&](Pos p) {
        const UChar32 first = codePointAt(x.s, p);
        if (!is(first, kWord)) return p + 1;
        Pos end = p + U16_LENGTH(first);
        for (UChar32 c; end < x.n && keyCharacter(c = codePointAt(x.s, end));) end += U16_LENGTH(c);
        x.examined += end - p + 1;
        if (!x.at(end, u':')) return end;
        x.emit({{p, end + 1}, {p, end}, {end, end + 1}});
        return end + 1;
    });
    if (work) work->examined += x.examined;
    return out;
}

}  // namespace ombrel::editing
