#include "core/editing/MarkdownHighlightRules.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "core/editing/BlockScanners.h"
#include "core/editing/HighlightPatterns.h"
#include "core/editing/RowScanners.h"
#include "core/parse/FrontmatterSupport.h"
#include "core/sys/Unicode.h"

namespace ombrel::editing {

namespace {

using C = HighlightColor;

// ---- Matches ------------------------------------------------------------------------------------------------

// Calls `f(const RowMatch&)` for every match of row `row` in `text`, positions shifted by `offset`. The scanner
// sees `text` alone, so its ends are the ends for anchors and look-around.
template <class F>
void forEachMatch(std::size_t row, std::u16string_view text, int32_t offset, F&& f) {
    forEachRowMatch(row, text, offset, std::function<void(const RowMatch&)>(std::forward<F>(f)));
}

// ---- Runs ---------------------------------------------------------------------------------------------------

StyleAttributes colour(C c) { return {c, std::nullopt, false, std::nullopt}; }
StyleAttributes colourAndFont(C c, FontSpec font) { return {c, font, false, std::nullopt}; }
const StyleAttributes kSyntax = colour(C::themeSyntax);

class RunWriter {
public:
    explicit RunWriter(std::vector<StyleRun>& runs) : runs_(runs) {}
    void add(int32_t start, int32_t end, const StyleAttributes& a) {
        if (start >= 0 && end > start) runs_.push_back({start, end - start, a});
    }
    void add(GroupSpan g, const StyleAttributes& a) {
        if (g.matched()) add(g.start, g.end, a);
    }

private:
    std::vector<StyleRun>& runs_;
};

int32_t minimumRanges(HighlightStyle style) {
    switch (style) {
        case HighlightStyle::heading:
        case HighlightStyle::italic:
        case HighlightStyle::blockquote:
            return 3;
        case HighlightStyle::bold:
        case HighlightStyle::boldItalic:
        case HighlightStyle::strikethrough:
        case HighlightStyle::inlineCode:
        case HighlightStyle::link:
        case HighlightStyle::highlight:
        case HighlightStyle::wikiLink:
            return 4;
        case HighlightStyle::mathInline:
            return 2;
        default:
            return 1;
    }
}

// Styles one match of a row other than front matter; `textLength` bounds the ranges that may reach past it.
void applyStyle(HighlightStyle style, const RowMatch& m, int32_t textLength, RunWriter& w) {
    if (m.rangeCount < minimumRanges(style)) return;
    const auto& g = m.groups;
    auto markers = [&](const StyleAttributes& content) {
        w.add(g[1], kSyntax);
        w.add(g[3], kSyntax);
        w.add(g[2], content);
    };
    switch (style) {
        case HighlightStyle::heading:
            w.add(g[1], kSyntax);
            w.add(g[2], colourAndFont(C::themeHeading, {FontSpec::Size::heading, true, false}));
            break;
        case HighlightStyle::bold:
            markers(colourAndFont(C::themeBold, {FontSpec::Size::base, true, false}));
            break;
        case HighlightStyle::boldItalic:
            markers(colourAndFont(C::themeBold, {FontSpec::Size::base, true, true}));
            break;
        case HighlightStyle::italic:
            w.add(g[1], kSyntax);
            // The closing marker is no group: it starts where the text ends and is as long as the opening one.
            if (g[1].matched() && g[2].matched()) {
                int64_t closeEnd = static_cast<int64_t>(g[2].end) + (g[1].end - g[1].start);
                if (closeEnd <= textLength) w.add(g[2].end, static_cast<int32_t>(closeEnd), kSyntax);
            }
            w.add(g[2], colourAndFont(C::themeItalic, {FontSpec::Size::base, false, true}));
            break;
        case HighlightStyle::strikethrough:
            markers({C::themeSyntax, std::nullopt, true, std::nullopt});
            break;
        case HighlightStyle::inlineCode:
            markers(colour(C::themeCode));
            break;
        case HighlightStyle::codeBlock:
            w.add(g[0], colour(C::themeCode));
            w.add(g[1], kSyntax);
            break;
        case HighlightStyle::link:
            markers(colour(C::themeLink));
            break;
        case HighlightStyle::blockquote:
            w.add(g[1], kSyntax);
            w.add(g[2], colour(C::themeBlockquote));
            break;
        case HighlightStyle::listMarker:
        case HighlightStyle::syntax:
            w.add(g[0], kSyntax);
            break;
        case HighlightStyle::mathBlock: {
            w.add(g[0], colour(C::themeMath));
            GroupSpan whole = g[0];
            if (whole.start + 2 <= textLength) w.add(whole.start, whole.start + 2, kSyntax);
            if (whole.end <= textLength && whole.end - whole.start >= 2) w.add(whole.end - 2, whole.end, kSyntax);
            break;
        }
        case HighlightStyle::mathInline:
            w.add(g[0].start, g[0].start + 1, kSyntax);
            w.add(g[0].end - 1, g[0].end, kSyntax);
            w.add(g[1], colour(C::themeMath));
            break;
        case HighlightStyle::highlight:
            markers({C::themeHighlight, std::nullopt, false, C::themeHighlightBg});
            break;
        case HighlightStyle::footnote:
            w.add(g[0], colour(C::themeFootnote));
            break;
        case HighlightStyle::wikiLink:
            markers(colour(C::themeWikiLink));
            break;
        case HighlightStyle::tag:
            w.add(g[0].start, g[0].start + 1, kSyntax);
            w.add(g[1], colour(C::themeTag));
            break;
        case HighlightStyle::htmlTag:
            w.add(g[0], colour(C::themeHTMLTag));
            break;
        case HighlightStyle::frontmatter:
            break;  // full pass only, see styleFrontmatter
    }
}

// Keys in `themeHeading` and their colons in the syntax colour, for the key lines inside `within`.
void colourFrontmatterKeys(std::u16string_view text, TextRange within, RunWriter& w) {
    for (const RowMatch& m : frontmatterKeys(slice(text, within), within.location)) {
        w.add(m.groups[1], colour(C::themeHeading));
        w.add(m.groups[2], kSyntax);
    }
}

// Front matter is protected only when the note's front-matter reader accepts it; otherwise its lines are left to
// the later rows. Only the matched block is converted for the reader, never the note.
void styleFrontmatter(std::u16string_view text, const RowMatch& m, std::vector<ProtectedRange>& ranges,
                      RunWriter& w) {
    GroupSpan whole = m.whole();
    std::u16string_view block = text.substr(whole.start, whole.end - whole.start);
    if (!FrontmatterSupport::parse(sys::utf16ToUtf8(block))) return;
    ranges.push_back({whole.start, whole.end - whole.start, ProtectedBlockKind::frontmatter});
    w.add(whole, colour(C::themeFrontmatter));
    if (auto lf = block.find(u'\n'); lf != std::u16string_view::npos)
        w.add(whole.start, whole.start + static_cast<int32_t>(lf), kSyntax);
    if (auto lf = block.rfind(u'\n'); lf != std::u16string_view::npos)
        w.add(whole.start + static_cast<int32_t>(lf) + 1, whole.end, kSyntax);  // only when the block ends the text
    if (m.rangeCount >= 2 && m.groups[1].matched())
        colourFrontmatterKeys(text, {m.groups[1].start, m.groups[1].end - m.groups[1].start}, w);
}

// The union of protected ranges, for testing matches against all of them at once.
class ProtectedSet {
public:
    template <class Ranges>
    explicit ProtectedSet(const Ranges& ranges) {
        for (const ProtectedRange& r : ranges)
            if (r.length > 0) spans_.push_back({r.location, r.end()});
        std::sort(spans_.begin(), spans_.end());
        std::vector<std::pair<int32_t, int32_t>> merged;
        for (auto s : spans_) {
            if (!merged.empty() && s.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, s.second);
            else
                merged.push_back(s);
        }
        spans_ = std::move(merged);
    }

    // Whether [start, end) shares at least one character with a protected range.
    bool overlaps(int32_t start, int32_t end) const {
        auto it = std::upper_bound(spans_.begin(), spans_.end(), start,
                                   [](int32_t pos, const std::pair<int32_t, int32_t>& s) { return pos < s.second; });
        return it != spans_.end() && it->first < end && start < end;
    }

private:
    std::vector<std::pair<int32_t, int32_t>> spans_;
};

C colourOf(ProtectedBlockKind kind) {
    switch (kind) {
        case ProtectedBlockKind::code:
            return C::themeCode;
        case ProtectedBlockKind::math:
            return C::themeMath;
        case ProtectedBlockKind::frontmatter:
            return C::themeFrontmatter;
    }
    return C::themeCode;
}

// `ranges` mapped through one edit, in place; `visit` sees each range once it is shifted. Most ranges lie wholly
// before the edit (unchanged) or wholly after it (moved by the growth); only those the edit touches need the full
// mapping. A keystroke in a long note walks thousands of ranges, so the common cases come first.
template <class Visit>
void shiftInPlace(std::vector<ProtectedRange>& ranges, TextChange change, Visit&& visit) {
    const int64_t s = change.location;
    const int64_t e = s + std::max(change.removedLength, 0);
    const int64_t r = std::max(change.insertedLength, 0);
    const int64_t delta = r - (e - s);
    for (ProtectedRange& range : ranges) {
        const int64_t p = range.location, q = p + range.length;
        if (p >= e) {
            range.location = static_cast<int32_t>(p + delta);
        } else if (q > s) {
            int64_t start = p < s ? p : s + r;
            int64_t end = q >= e ? q + delta : s;
            range.location = static_cast<int32_t>(start);
            range.length = static_cast<int32_t>(std::max<int64_t>(0, end - start));
        }
        visit(range);
    }
}

}  // namespace

FullPassResult fullPass(std::u16string_view text) {
    const int32_t len = textLength(text);
    FullPassResult out;
    // Room for more runs than busy Markdown needs (about one per eight units): the vector never regrows and copies,
    // and untouched capacity costs no memory.
    out.runs.reserve(static_cast<std::size_t>(len / 4));
    RunWriter w(out.runs);
    std::optional<ProtectedSet> protectedSet;  // built once the block rows have added their ranges
    const auto rows = highlightPatternRows();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const HighlightStyle style = rows[row].style;
        switch (style) {
            case HighlightStyle::frontmatter:
                forEachMatch(row, text, 0, [&](const RowMatch& m) { styleFrontmatter(text, m, out.protectedRanges, w); });
                break;
            case HighlightStyle::codeBlock:
            case HighlightStyle::mathBlock: {
                bool code = style == HighlightStyle::codeBlock;
                for (const RowMatch& m : code ? fencedCodeBlocks(text) : mathBlocks(text)) {
                    GroupSpan whole = m.whole();
                    out.protectedRanges.push_back({whole.start, whole.end - whole.start,
                                                   code ? ProtectedBlockKind::code : ProtectedBlockKind::math});
                    applyStyle(style, m, len, w);
                }
                break;
            }
            default:
                if (!protectedSet) protectedSet.emplace(out.protectedRanges);
                forEachMatch(row, text, 0, [&](const RowMatch& m) {
                    if (!protectedSet->overlaps(m.whole().start, m.whole().end)) applyStyle(style, m, len, w);
                });
        }
    }
    return out;
}

ParagraphPassResult paragraphPass(std::u16string_view text, TextChange change,
                                  std::span<const ProtectedRange> cachedRanges) {
    const int32_t len = textLength(text);
    ParagraphPassResult out;
    int32_t location = std::clamp(change.location, 0, len);
    int32_t inserted = std::clamp(change.insertedLength, 0, len - location);
    // An insertion that ends in a line break splits a line; the part after it is a line of its own now and is
    // restyled too, or it would keep the look of the line it was cut from (half a bold span stays bold).
    int32_t covered = inserted;
    if (inserted > 0 && location + inserted < len) {
        char16_t last = text[location + inserted - 1];
        if (last == u'\n' || last == u'\r' || last == 0x2029) ++covered;
    }
    out.paragraph = paragraphRange(text, location, covered);
    const TextRange p = out.paragraph;
    const std::u16string_view paragraph = slice(text, p);

    // While shifting, note the first range that holds the whole paragraph and those that reach into it. A
    // paragraph of length 0 lies inside the first range of any non-empty list, as an empty intersection does.
    std::optional<ProtectedRange> inside;
    std::vector<ProtectedRange> touching;
    out.shiftedRanges.assign(cachedRanges.begin(), cachedRanges.end());
    shiftInPlace(out.shiftedRanges, change, [&](const ProtectedRange& r) {
        if (r.end() <= p.location || r.location >= p.end()) return;  // apart: the usual case
        if (!inside && r.location <= p.location && r.end() >= p.end()) inside = r;
        touching.push_back(r);
    });
    if (p.length == 0 && !out.shiftedRanges.empty()) inside = out.shiftedRanges.front();

    if (holdsBlockDelimiter(paragraph)) {
        out.outcome = ParagraphPassResult::Outcome::blockDelimiter;
        return out;
    }

    RunWriter w(out.runs);
    if (inside) {
        out.outcome = ParagraphPassResult::Outcome::insideProtectedBlock;
        out.insideKind = inside->kind;
        w.add(p.location, p.end(), colour(colourOf(inside->kind)));
        if (inside->kind == ProtectedBlockKind::frontmatter) colourFrontmatterKeys(text, p, w);
        return out;
    }

    const ProtectedSet protectedSet(touching);
    const auto rows = highlightPatternRows();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const HighlightStyle style = rows[row].style;
        switch (style) {
            case HighlightStyle::codeBlock:
                // Colour only: the paragraph cannot hold a whole block without a delimiter line, and blocks are
                // recorded by full passes alone.
                for (const RowMatch& m : fencedCodeBlocks(paragraph, p.location)) {
                    w.add(m.whole(), colour(C::themeCode));
                    w.add(m.groups[1], kSyntax);
                }
                break;
            case HighlightStyle::mathBlock:
            case HighlightStyle::frontmatter:
                break;
            default:
                forEachMatch(row, paragraph, p.location, [&](const RowMatch& m) {
                    if (!protectedSet.overlaps(m.whole().start, m.whole().end)) applyStyle(style, m, len, w);
                });
        }
    }
    return out;
}

TextRange paragraphRange(std::u16string_view text, int32_t location, int32_t length) {
    return enclosingLines(text, {location, length}, LineBreaks::paragraph);
}

std::vector<ProtectedRange> shiftProtectedRanges(std::span<const ProtectedRange> ranges, TextChange change) {
    std::vector<ProtectedRange> out(ranges.begin(), ranges.end());
    shiftInPlace(out, change, [](const ProtectedRange&) {});
    return out;
}

std::string blockDelimiterReason(std::string_view reason) { return std::string(reason) + "-blockDelim"; }

std::string fullPassLogText(std::string_view reason, int64_t textLength, int64_t milliseconds) {
    std::string out = "highlightAll";
    if (!reason.empty()) out += "(" + std::string(reason) + ")";
    return out + ": " + std::to_string(textLength) + " chars in " + std::to_string(milliseconds) + "ms";
}

std::string paragraphPassLogText(std::string_view reason, TextRange paragraph, int64_t milliseconds,
                                 bool insideProtectedBlock) {
    return "highlightAround(" + std::string(reason) + "): " + (insideProtectedBlock ? "inside protected block, " : "") +
           "{" + std::to_string(paragraph.location) + ", " + std::to_string(paragraph.length) + "} in " +
           std::to_string(milliseconds) + "ms";
}

}  // namespace ombrel::editing
