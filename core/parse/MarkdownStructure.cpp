#include "core/parse/MarkdownStructure.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "core/parse/MarkdownSyntax.h"

namespace ombrel {

namespace markdown_syntax {

// The block phase of CommonMark, line by line, as cmark-gfm runs it: the open container blocks (block quotes,
// list items, footnote definitions) and at most one open leaf below them; each line first continues what it
// can, then opens new blocks, then adds its text. Columns count tab stops of 4, as the grammar's indentation
// does.
class BlockScanner {
public:
    BlockScanner(MarkdownStructure& out, int32_t from)
        : out_(out), t_(out.text_), n_(static_cast<int32_t>(out.text_.size())), from_(from) {}

    void run() {
        for (ls_ = from_; ls_ < n_;) {
            le_ = nextLineEnding(ls_);
            int32_t next = le_;
            if (next < n_)
                next += t_[static_cast<std::size_t>(next)] == u'\r' && next + 1 < n_ &&
                                t_[static_cast<std::size_t>(next) + 1] == u'\n'
                            ? 2
                            : 1;
            processLine();
            ls_ = next;
        }
        closeLeaf();
    }

private:
    enum class Kind : uint8_t {
        none,       // no leaf open
        lineTaken,  // the block the line opened took all of its text
        document,
        list,  // a list whose item the line did not go on with
        quote,
        item,
        footnote,
        paragraph,
        heading,
        fencedCode,
        indentedCode,
        html,
        table,
        tableRow
    };
    struct Container {
        Kind kind = Kind::quote;
        int32_t contentIndent = 0;  // of a list item: its marker's indentation and width and the spaces after
        bool hasChild = false;
    };
    struct Leaf {
        Kind kind = Kind::none;
        int32_t start = 0;
        int32_t openLine = 0;                // the start of the line that opened it
        int32_t end = 0;                     // the end of its last line
        int32_t lines = 0;                   // content lines
        int32_t keptLines = 0, keptEnd = 0;  // indented code up to its last line with text
        char16_t fenceChar = 0;
        int32_t fenceLength = 0, fenceOffset = 0;
        int htmlKind = 0;
        std::size_t columns = 0;     // of a table
        std::size_t addedCells = 0;    // empty cells a table's short rows were given
        std::size_t writtenCells = 0;  // cells written in a table's lines
        std::size_t mostPipes = 0;   // on one line of a paragraph
        uint32_t firstPiece = 0;  // of a paragraph
        std::size_t depth = 0;    // the containers holding it
        bool parentHadChild = false;
        bool inFootnote = false;
    };

    // ---- The line being read

    // The first carriage return or line feed at or after `i`, or the text's end. Most of the scan's time goes
    // here, so four units are looked at at once: only a group with a unit below U+000E needs a closer look.
    int32_t nextLineEnding(int32_t i) const {
        const char16_t* s = t_.data();
        for (;;) {
            for (; i + 4 <= n_; i += 4) {
                uint64_t units;
                std::memcpy(&units, s + i, sizeof units);
                if (((units - 0x000E000E000E000EULL) & ~units & 0x8000800080008000ULL) != 0) break;
            }
            for (const int32_t stop = std::min(i + 4, n_); i < stop; ++i)
                if (isLineEnding(s[i])) return i;
            if (i >= n_) return n_;
        }
    }

    char16_t at(int32_t i) const { return t_[static_cast<std::size_t>(i)]; }
    // The character at `i`, and a line feed past the line's end: the reference parser hands each line on
    // with a line feed in place of whatever ended it.
    char16_t peek(int32_t i) const { return i < le_ ? at(i) : u'\n'; }

    void advance(int32_t count, bool columns) {
        while (count > 0 && offset_ < le_) {
            if (at(offset_) == u'\t') {
                const int32_t toTab = 4 - column_ % 4;
                if (columns) {
                    partialTab_ = toTab > count;
                    const int32_t step = std::min(count, toTab);
                    column_ += step;
                    offset_ += partialTab_ ? 0 : 1;
                    count -= step;
                } else {
                    partialTab_ = false;
                    column_ += toTab;
                    offset_ += 1;
                    count -= 1;
                }
            } else {
                partialTab_ = false;
                ++offset_;
                ++column_;
                --count;
            }
        }
    }
    void advanceToLineEnd() {
        partialTab_ = false;
        offset_ = le_;
    }

    void findFirstNonspace() {
        if (nonspace_ <= offset_) {
            int32_t toTab = 4 - column_ % 4;
            nonspace_ = offset_;
            nonspaceColumn_ = column_;
            for (;;) {
                const char16_t c = peek(nonspace_);
                if (c == u' ') {
                    ++nonspace_;
                    ++nonspaceColumn_;
                    if (--toTab == 0) toTab = 4;
                } else if (c == u'\t') {
                    ++nonspace_;
                    nonspaceColumn_ += toTab;
                    toTab = 4;
                } else {
                    break;
                }
            }
        }
        indent_ = nonspaceColumn_ - column_;
        blank_ = isLineEnding(peek(nonspace_));
    }

    // ---- Block starts at the first non-space character

    int32_t atxHeadingStart(int32_t p) const {
        int32_t q = p;
        while (peek(q) == u'#' && q - p < 7) ++q;
        const int32_t marks = q - p;
        if (marks < 1 || marks > 6) return 0;
        if (isLineEnding(peek(q))) return marks + 1;
        if (!isSpaceOrTab(peek(q))) return 0;
        while (isSpaceOrTab(peek(q))) ++q;
        return q - p;
    }

    int32_t openingFence(int32_t p) const {
        const char16_t c = peek(p);
        if (c != u'`' && c != u'~') return 0;
        int32_t q = p;
        while (peek(q) == c) ++q;
        if (q - p < 3) return 0;
        if (c == u'`')
            for (int32_t i = q; i < le_; ++i)
                if (at(i) == u'`') return 0;
        return q - p;
    }

    int32_t closingFence(int32_t p, char16_t c) const {
        int32_t q = p;
        while (peek(q) == c) ++q;
        const int32_t run = q - p;
        if (run < 3) return 0;
        while (isSpaceOrTab(peek(q))) ++q;
        return isLineEnding(peek(q)) ? run : 0;
    }

    int htmlBlockStart(int32_t p, bool seventhKind) const {
        if (peek(p) != u'<') return 0;
        for (std::u16string_view name : {u"script", u"pre", u"style"}) {
            if (!hasWordAt(t_, p + 1, le_, name)) continue;
            const char16_t after = peek(p + 1 + static_cast<int32_t>(name.size()));
            if (isAsciiSpace(after) || after == u'>') return 1;
        }
        if (hasWordAt(t_, p + 1, le_, u"!--")) return 2;
        if (peek(p + 1) == u'?') return 3;
        if (peek(p + 1) == u'!' && peek(p + 2) >= u'A' && peek(p + 2) <= u'Z') return 4;
        if (p + 9 <= le_ && t_.substr(static_cast<std::size_t>(p) + 1, 8) == u"![CDATA[") return 5;
        int32_t name = p + 1;
        if (peek(name) == u'/') ++name;
        int32_t q = name;
        while (isAsciiAlnum(peek(q))) ++q;
        if (q > name && isBlockTagName(name, q)) {
            const char16_t after = peek(q);
            if (isAsciiSpace(after) || after == u'>' || (after == u'/' && peek(q + 1) == u'>')) return 6;
        }
        if (!seventhKind) return 0;
        int32_t end = openOrClosingTagEnd(t_, p + 1, le_);
        if (end < 0) return 0;
        while (end < le_ && (at(end) == u' ' || at(end) == u'\t' || at(end) == u'\f')) ++end;
        return end == le_ ? 7 : 0;
    }

    bool isBlockTagName(int32_t from, int32_t to) const {
        static constexpr std::array<std::u16string_view, 61> names = {
            u"address", u"article",  u"aside", u"base",     u"basefont", u"blockquote", u"body",
            u"caption", u"center",   u"col",   u"colgroup", u"dd",       u"details",    u"dialog",
            u"dir",     u"div",      u"dl",    u"dt",       u"fieldset", u"figcaption", u"figure",
            u"footer",  u"form",     u"frame", u"frameset", u"h1",       u"h2",         u"h3",
            u"h4",      u"h5",       u"h6",    u"head",     u"header",   u"hr",         u"html",
            u"iframe",  u"legend",   u"li",    u"link",     u"main",     u"menu",       u"menuitem",
            u"nav",     u"noframes", u"ol",    u"optgroup", u"option",   u"p",          u"param",
            u"section", u"summary",  u"table", u"tbody",    u"td",       u"tfoot",      u"th",
            u"thead",   u"title",    u"tr",    u"track",    u"ul"};
        const auto length = static_cast<std::size_t>(to - from);
        return std::any_of(names.begin(), names.end(), [&](std::u16string_view name) {
            return name.size() == length && hasWordAt(t_, from, to, name);
        });
    }

    bool htmlBlockEnds(int kind, int32_t p) const {
        const auto contains = [&](std::u16string_view what) {
            for (int32_t i = p; i + static_cast<int32_t>(what.size()) <= le_; ++i)
                if (hasWordAt(t_, i, le_, what)) return true;
            return false;
        };
        switch (kind) {
            case 1:
                return contains(u"</script>") || contains(u"</pre>") || contains(u"</style>");
            case 2:
                return contains(u"-->");
            case 3:
                return contains(u"?>");
            case 4:
                return contains(u">");
            case 5:
                return contains(u"]]>");
            default:
                return false;
        }
    }

    int setextLevel(int32_t p) const {
        const char16_t c = peek(p);
        if (c != u'=' && c != u'-') return 0;
        int32_t q = p;
        while (peek(q) == c) ++q;
        while (isSpaceOrTab(peek(q))) ++q;
        if (!isLineEnding(peek(q))) return 0;
        return c == u'=' ? 1 : 2;
    }

    bool thematicBreak(int32_t p) {
        const char16_t c = peek(p);
        if (c != u'*' && c != u'_' && c != u'-') return false;
        // A line of list markers ("- - - … x") is asked once per marker: a reading of the same character that
        // failed from an earlier place on the line fails from every place it went over.
        if (noBreak_.line == ls_ && noBreak_.c == c && p >= noBreak_.from && p <= noBreak_.to) return false;
        int count = 0;
        int32_t q = p;
        for (;; ++q) {
            const char16_t d = peek(q);
            if (d == c)
                ++count;
            else if (d != u' ' && d != u'\t')
                break;
        }
        if (count >= 3 && isLineEnding(peek(q))) return true;
        noBreak_ = {ls_, c, p, q};
        return false;
    }

    int32_t footnoteDefinitionStart(int32_t p) const {
        if (peek(p) != u'[' || peek(p + 1) != u'^') return 0;
        int32_t q = p + 2;
        while (q < le_ && at(q) != u']' && at(q) != u' ' && at(q) != u'\t' && at(q) != u'\0') ++q;
        if (q == p + 2 || peek(q) != u']' || peek(q + 1) != u':') return 0;
        q += 2;
        while (isSpaceOrTab(peek(q))) ++q;
        return q - p;
    }

    int32_t listMarker(int32_t p, bool interruptsParagraph) const {
        const char16_t c = peek(p);
        if (c == u'*' || c == u'-' || c == u'+') {
            if (!isAsciiSpace(peek(p + 1))) return 0;
            if (interruptsParagraph) {
                int32_t i = p + 1;
                while (isSpaceOrTab(peek(i))) ++i;
                if (peek(i) == u'\n') return 0;
            }
            return 1;
        }
        if (!isAsciiDigit(c)) return 0;
        int32_t q = p;
        int digits = 0;
        long start = 0;
        do {
            start = start * 10 + (peek(q) - u'0');
            ++q;
            ++digits;
        } while (digits < 9 && isAsciiDigit(peek(q)));
        if (interruptsParagraph && start != 1) return 0;
        if (peek(q) != u'.' && peek(q) != u')') return 0;
        ++q;
        if (!isAsciiSpace(peek(q))) return 0;
        if (interruptsParagraph) {
            int32_t i = q;
            while (isSpaceOrTab(peek(i))) ++i;
            if (isLineEnding(peek(i))) return 0;
        }
        return q - p;
    }

    // ---- Table rows: cells split at unescaped pipes. A line holding more than kMostPipesInATableLine "|" is
    // no part of a table (the preview's parser is held to that bound: its table rows cost the square of their
    // cells): it ends a table, and a paragraph holding one becomes no table's header. A table ends, too, once
    // its short rows have been given more than kMostAddedCellsPerWrittenCell empty cells for every cell written in
    // its lines.

    std::size_t pipesIn(int32_t from, int32_t to) const {
        return static_cast<std::size_t>(std::count(t_.begin() + from, t_.begin() + to, u'|'));
    }

    std::optional<std::vector<MatchRange>> rowCells(int32_t p, int32_t end) const {
        return tableRowCells(t_, p, end);
    }

    bool delimiterRow(int32_t p) const {
        const auto space = [&](int32_t& i) {
            while (i < le_ && (at(i) == u' ' || at(i) == u'\t' || at(i) == u'\v' || at(i) == u'\f')) ++i;
        };
        const auto marker = [&](int32_t& i) {
            space(i);
            if (i < le_ && at(i) == u':') ++i;
            const int32_t dashes = i;
            while (i < le_ && at(i) == u'-') ++i;
            if (i == dashes) return false;
            if (i < le_ && at(i) == u':') ++i;
            space(i);
            return true;
        };
        int32_t i = p;
        if (i < le_ && at(i) == u'|') ++i;
        if (!marker(i)) return false;
        while (i < le_ && at(i) == u'|') {
            int32_t next = i + 1;
            if (!marker(next)) break;
            i = next;
        }
        if (i < le_ && at(i) == u'|') ++i;
        space(i);
        return i == le_;
    }

    // ---- Recording what was found

    // ---- Blank lines in deep containers

    // The first container from `from` on that a blank line whose indentation is used up does not go on with:
    // a block quote, a list item with nothing in it yet, and (unless the line is empty) a footnote definition.
    // Found without going over the containers one by one: a list nested deeply would otherwise be gone over
    // once per blank line.
    std::size_t blankLineStop(std::size_t from, bool emptyLine) {
        for (std::size_t i = stopsKnown_; i < containers_.size(); ++i) {
            const Container& c = containers_[i];
            if (c.kind == Kind::quote || (c.kind == Kind::item && !c.hasChild)) {
                emptyLineStops_.push_back(i);
                blankLineStops_.push_back(i);
            } else if (c.kind == Kind::footnote) {
                blankLineStops_.push_back(i);
            }
        }
        stopsKnown_ = containers_.size();
        const auto& stops = emptyLine ? emptyLineStops_ : blankLineStops_;
        const auto stop = std::lower_bound(stops.begin(), stops.end(), from);
        return stop == stops.end() ? containers_.size() : *stop;
    }

    // The containers from `index` on changed (closed, or given their first child): what blankLineStop knew of
    // them is forgotten.
    void containersChanged(std::size_t index) {
        if (index >= stopsKnown_) return;
        stopsKnown_ = index;
        for (auto* stops : {&emptyLineStops_, &blankLineStops_})
            while (!stops->empty() && stops->back() >= index) stops->pop_back();
    }

    bool inFootnote() const {
        return std::any_of(containers_.begin(), containers_.end(),
                           [](const Container& c) { return c.kind == Kind::footnote; });
    }

    void addTextBlock(MarkdownStructure::TextBlock::Kind kind, uint32_t first, bool footnote) {
        const auto count = static_cast<uint32_t>(out_.pieces_.size()) - first;
        if (count == 0) return;
        const MatchRange range{out_.pieces_[first].start, out_.pieces_.back().end};
        out_.textBlocks_.push_back({kind, range, first, count, footnote});
    }

    // A cell's text: trimmed, its escaped pipes read as pipes.
    void addCell(MatchRange cell, MarkdownStructure::TextBlock::Kind kind, bool footnote) {
        while (cell.start < cell.end && isAsciiSpace(at(cell.start))) ++cell.start;
        while (cell.end > cell.start && isAsciiSpace(at(cell.end - 1))) --cell.end;
        if (cell.start == cell.end) return;
        const auto first = static_cast<uint32_t>(out_.pieces_.size());
        addPiecesWithoutPipeEscapes({cell.start, cell.end, false});
        addTextBlock(kind, first, footnote);
    }

    void addPiecesWithoutPipeEscapes(MarkdownStructure::Piece piece) {
        for (int32_t i = piece.start; i + 1 < piece.end; ++i) {
            if (at(i) == u'\\' && at(i + 1) == u'|') {
                out_.pieces_.push_back({piece.start, i, false, piece.spacesBefore});
                piece.start = i + 1;
                piece.spacesBefore = 0;
                ++i;
            }
        }
        out_.pieces_.push_back(piece);
    }

    // The paragraph's text as the inline phase reads it, each line followed by a line feed, and where each
    // piece starts in it.
    std::u16string paragraphText(uint32_t first, std::vector<int32_t>& starts) const {
        std::u16string text;
        starts.clear();
        for (auto k = first; k < out_.pieces_.size(); ++k) {
            const auto& piece = out_.pieces_[k];
            starts.push_back(static_cast<int32_t>(text.size()));
            text.append(piece.spacesBefore, u' ');
            text.append(t_.substr(static_cast<std::size_t>(piece.start),
                                  static_cast<std::size_t>(piece.end - piece.start)));
            if (piece.lineBreak) text.push_back(u'\n');
        }
        return text;
    }

    // Link reference definitions at the paragraph's start: each is remembered and taken out of its text.
    void resolveReferences() {
        const uint32_t first = leaf_.firstPiece;
        if (out_.pieces_.size() == first || at(out_.pieces_[first].start) != u'[') return;
        // Most such paragraphs start with a link: a label closed on the first line without a ":" after it.
        const auto& line = out_.pieces_[first];
        const int32_t label = linkLabelEnd(t_, line.start, line.end);
        if (label >= 0 && (label >= line.end || at(label) != u':')) return;
        std::vector<int32_t> starts;
        const std::u16string text = paragraphText(first, starts);
        const auto end = static_cast<int32_t>(text.size());
        int32_t p = 0;
        while (p < end && text[static_cast<std::size_t>(p)] == u'[') {
            const int32_t next = referenceDefinitionEnd(text, p);
            if (next < 0) break;
            p = next;
        }
        if (p == 0) return;
        // A definition ends at a line's end: the rest starts with a piece.
        const auto kept = std::lower_bound(starts.begin(), starts.end(), p) - starts.begin();
        out_.pieces_.erase(out_.pieces_.begin() + first, out_.pieces_.begin() + first + kept);
    }

    int32_t referenceDefinitionEnd(std::u16string_view s, int32_t p) {
        const auto end = static_cast<int32_t>(s.size());
        const auto skipSpaces = [&](int32_t i) {
            while (i < end && isSpaceOrTab(s[static_cast<std::size_t>(i)])) ++i;
            return i;
        };
        const auto lineEnd = [&](int32_t i) {  // after a line ending there (or at the text's end), or -1
            bool seen = false;
            if (i < end && s[static_cast<std::size_t>(i)] == u'\r') ++i, seen = true;
            if (i < end && s[static_cast<std::size_t>(i)] == u'\n') ++i, seen = true;
            return seen || i >= end ? i : -1;
        };
        const auto spacesAndALineEnd = [&](int32_t i) {
            i = skipSpaces(i);
            const int32_t after = lineEnd(i);
            return after >= 0 && after > i ? skipSpaces(after) : i;
        };
        const int32_t labelEnd = linkLabelEnd(s, p, end);
        if (labelEnd < 0 || labelEnd >= end || s[static_cast<std::size_t>(labelEnd)] != u':') return -1;
        const std::u16string_view label =
            s.substr(static_cast<std::size_t>(p) + 1, static_cast<std::size_t>(labelEnd - p - 2));
        if (std::all_of(label.begin(), label.end(), isAsciiSpace)) return -1;
        const int32_t destination = linkDestinationEnd(s, spacesAndALineEnd(labelEnd + 1), end);
        if (destination < 0) return -1;
        const int32_t beforeTitle = destination;
        const int32_t titleStart = spacesAndALineEnd(beforeTitle);
        const int32_t title = titleStart == beforeTitle ? -1 : linkTitleEnd(s, titleStart, end);
        int32_t after = lineEnd(skipSpaces(title >= 0 ? title : beforeTitle));
        if (after < 0 && title >= 0) after = lineEnd(skipSpaces(beforeTitle));
        if (after < 0) return -1;
        out_.labelText_.append(label);
        out_.labelLengths_.push_back(static_cast<int32_t>(label.size()));
        return after;
    }

    void closeParagraph() {
        resolveReferences();
        addTextBlock(MarkdownStructure::TextBlock::Kind::paragraph, leaf_.firstPiece, leaf_.inFootnote);
        // A paragraph of link reference definitions alone is taken away: a list item it began is empty again.
        if (out_.pieces_.size() == leaf_.firstPiece && leaf_.depth > 0 && leaf_.depth <= containers_.size()) {
            containers_[leaf_.depth - 1].hasChild = leaf_.parentHadChild;
            containersChanged(leaf_.depth - 1);
        }
    }

    void closeLeaf() {
        using Block = MarkdownStructure::Block;
        switch (leaf_.kind) {
            case Kind::paragraph:
                closeParagraph();
                break;
            case Kind::fencedCode:
                out_.blocks_.push_back(
                    {Block::Kind::fencedCode, {leaf_.start, leaf_.end}, leaf_.lines, leaf_.inFootnote});
                break;
            case Kind::indentedCode:
                out_.blocks_.push_back({Block::Kind::indentedCode,
                                        {leaf_.start, leaf_.keptEnd},
                                        leaf_.keptLines,
                                        leaf_.inFootnote});
                break;
            case Kind::html:
                out_.blocks_.push_back(
                    {Block::Kind::html, {leaf_.start, leaf_.end}, leaf_.lines, leaf_.inFootnote});
                break;
            default:
                break;
        }
        leaf_ = Leaf{};
    }

    // Before the first block a line opens: the blocks it did not continue are closed. Whether the block's
    // parent had a child before it.
    bool startBlock() {
        if (!opened_) {
            closeLeaf();
            containers_.resize(matched_);
            containersChanged(matched_);
            opened_ = true;
        } else {
            closeLeaf();
        }
        if (containers_.empty()) return false;
        containersChanged(containers_.size() - 1);
        return std::exchange(containers_.back().hasChild, true);
    }

    void openContainer(Kind kind, int32_t contentIndent = 0) {
        startBlock();
        containers_.push_back({kind, contentIndent, false});
    }

    void openLeaf(Kind kind, int32_t start) {
        const bool parentHadChild = startBlock();
        leaf_.kind = kind;
        leaf_.start = start;
        leaf_.openLine = ls_;
        leaf_.end = le_;
        leaf_.inFootnote = inFootnote();
        leaf_.firstPiece = static_cast<uint32_t>(out_.pieces_.size());
        leaf_.depth = containers_.size();
        leaf_.parentHadChild = parentHadChild;
    }

    // ---- One line

    bool continues(Container& c) {
        switch (c.kind) {
            case Kind::quote:
                if (indent_ > 3 || peek(nonspace_) != u'>') return false;
                advance(indent_ + 1, true);
                if (isSpaceOrTab(peek(offset_))) advance(1, true);
                return true;
            case Kind::item:
                if (indent_ >= c.contentIndent) {
                    advance(c.contentIndent, true);
                    return true;
                }
                if (blank_ && c.hasChild) {
                    advance(nonspace_ - offset_, false);
                    return true;
                }
                return false;
            case Kind::footnote:
                if (indent_ >= 4) {
                    advance(4, true);
                    return true;
                }
                return ls_ == le_;  // an empty line, not one of spaces
            default:
                return false;
        }
    }

    // Whether the open leaf goes on on this line; false also when the line closed a fence (nothing more to
    // do).
    bool leafContinues(bool& lineDone) {
        findFirstNonspace();
        switch (leaf_.kind) {
            case Kind::paragraph:
                return !blank_;
            case Kind::indentedCode:
                if (indent_ >= 4) {
                    advance(4, true);
                    return true;
                }
                if (blank_) {
                    advance(nonspace_ - offset_, false);
                    return true;
                }
                return false;
            case Kind::fencedCode:
                if (indent_ <= 3 && peek(nonspace_) == leaf_.fenceChar &&
                    closingFence(nonspace_, leaf_.fenceChar) >= leaf_.fenceLength) {
                    leaf_.end = le_;
                    closeLeaf();
                    lineDone = true;
                    return false;
                }
                for (int32_t k = leaf_.fenceOffset; k > 0 && isSpaceOrTab(peek(offset_)); --k)
                    advance(1, true);
                return true;
            case Kind::html:
                return leaf_.htmlKind <= 5 || !blank_;
            case Kind::table:
                return !blank_ && !tableGivenTooManyCells() &&
                       pipesIn(nonspace_, le_) <= kMostPipesInATableLine && rowCells(nonspace_, le_).has_value();
            default:
                return false;
        }
    }

    void processLine() {
        offset_ = ls_;
        column_ = 0;
        partialTab_ = false;
        if (ls_ == from_ && ls_ < le_ && at(ls_) == u'\uFEFF') ++offset_;  // a byte-order mark opens nothing
        nonspace_ = offset_;
        nonspaceColumn_ = 0;
        opened_ = false;

        matched_ = 0;
        while (matched_ < containers_.size()) {
            findFirstNonspace();
            if (blank_ && indent_ == 0) {  // what is left of the line is its end
                matched_ = blankLineStop(matched_, ls_ == le_);
                break;
            }
            if (!continues(containers_[matched_])) break;
            ++matched_;
        }
        bool lineDone = false;
        const bool leafGoesOn =
            matched_ == containers_.size() && leaf_.kind != Kind::none && leafContinues(lineDone);
        if (lineDone) return;
        allMatched_ = matched_ == containers_.size() && (leaf_.kind == Kind::none || leafGoesOn);

        // The deepest block the line went on with; a list item that did not go on leaves its list, which does.
        Kind container = Kind::document;
        if (leafGoesOn) container = leaf_.kind;
        else if (matched_ < containers_.size() && containers_[matched_].kind == Kind::item) container = Kind::list;
        else if (matched_ > 0) container = containers_[matched_ - 1].kind;
        openBlocks(container);
        addText(container);
    }

    void openBlocks(Kind& container) {
        bool maybeLazy = leaf_.kind == Kind::paragraph;
        while (container != Kind::fencedCode && container != Kind::indentedCode && container != Kind::html) {
            findFirstNonspace();
            const bool indented = indent_ >= 4;
            const char16_t c = peek(nonspace_);
            int32_t length = 0;
            int level = 0;
            if (!indented && c == u'>') {
                advance(nonspace_ + 1 - offset_, false);
                if (isSpaceOrTab(peek(offset_))) advance(1, true);
                openContainer(Kind::quote);
                container = Kind::quote;
            } else if (!indented && (length = atxHeadingStart(nonspace_)) > 0) {
                advance(nonspace_ + length - offset_, false);
                openLeaf(Kind::heading, nonspace_);
                container = Kind::heading;
                return;
            } else if (!indented && (length = openingFence(nonspace_)) > 0) {
                openLeaf(Kind::fencedCode, nonspace_);
                leaf_.fenceChar = c;
                leaf_.fenceLength = length;
                leaf_.fenceOffset = nonspace_ - offset_;
                advance(nonspace_ + length - offset_, false);
                container = Kind::fencedCode;
                return;
            } else if (!indented && (level = htmlBlockStart(nonspace_, container != Kind::paragraph)) > 0) {
                openLeaf(Kind::html, nonspace_);
                leaf_.htmlKind = level;
                container = Kind::html;
            } else if (!indented && container == Kind::paragraph && (level = setextLevel(nonspace_)) > 0) {
                resolveReferences();
                if (out_.pieces_.size() > leaf_.firstPiece) {
                    addTextBlock(MarkdownStructure::TextBlock::Kind::heading, leaf_.firstPiece,
                                 leaf_.inFootnote);
                    leaf_ = Leaf{};
                    advanceToLineEnd();
                    container = Kind::lineTaken;
                }
                return;
            } else if (!indented && !(container == Kind::paragraph && !allMatched_) &&
                       thematicBreak(nonspace_)) {
                startBlock();
                advanceToLineEnd();
                container = Kind::lineTaken;
            } else if (!indented && (length = footnoteDefinitionStart(nonspace_)) > 0) {
                advance(nonspace_ + length - offset_, false);
                openContainer(Kind::footnote);
                container = Kind::footnote;
            } else if (!indented && (length = listMarker(nonspace_, container == Kind::paragraph)) > 0) {
                const int32_t markerIndent = indent_;
                advance(nonspace_ + length - offset_, false);
                const bool savedPartialTab = partialTab_;
                const int32_t savedOffset = offset_, savedColumn = column_;
                while (column_ - savedColumn <= 5 && isSpaceOrTab(peek(offset_))) advance(1, true);
                const int32_t spaces = column_ - savedColumn;
                int32_t padding = length + spaces;
                if (spaces >= 5 || spaces < 1 || isLineEnding(peek(offset_))) {
                    padding = length + 1;
                    offset_ = savedOffset;
                    column_ = savedColumn;
                    partialTab_ = savedPartialTab;
                    if (spaces > 0) advance(1, true);
                }
                openContainer(Kind::item, markerIndent + padding);
                container = Kind::item;
            } else if (indented && !maybeLazy && !blank_) {
                advance(4, true);
                openLeaf(Kind::indentedCode, offset_);
                container = Kind::indentedCode;
                return;
            } else if (!indented && container == Kind::paragraph && openTable()) {
                container = Kind::table;
            } else if (!indented && container == Kind::table && !blank_ && addTableRow()) {
                container = Kind::tableRow;
            } else if (container == Kind::item && taskMarker()) {  // at any indent, as the extension reads it
                return;
            } else {
                return;
            }
            maybeLazy = false;
        }
    }

    // A task item's box: the line, from its start, is a list marker and "[ ]", "[x]" or "[X]", each with
    // spaces after it; the box is no text of the item. (So an item nested on the same line, or in a block
    // quote, is no task.)
    bool taskMarker() {
        const auto space = [&](int32_t& p) {
            const int32_t from = p;
            while (p < le_ && (at(p) == u' ' || at(p) == u'\t' || at(p) == u'\v' || at(p) == u'\f')) ++p;
            return p > from;
        };
        int32_t p = ls_;
        space(p);
        if (p < le_ && (at(p) == u'-' || at(p) == u'+' || at(p) == u'*')) {
            ++p;
        } else {
            const int32_t digits = p;
            while (p < le_ && isAsciiDigit(at(p))) ++p;
            if (p == digits || p >= le_) return false;
            ++p;  // the marker's "." or ")"
        }
        if (!space(p) || p + 2 >= le_ || at(p) != u'[' || at(p + 2) != u']') return false;
        if (at(p + 1) != u' ' && at(p + 1) != u'x' && at(p + 1) != u'X') return false;
        p += 3;
        if (!space(p)) return false;
        advance(3, false);
        return true;
    }

    // The paragraph's last line as a table's header when this line is a delimiter row of as many cells; the
    // lines before it stay a paragraph (whose references are not resolved and whose escaped pipes are read as
    // pipes, as the reference parser does).
    bool openTable() {
        if (!delimiterRow(nonspace_)) return false;
        if (pipesIn(nonspace_, le_) > kMostPipesInATableLine || leaf_.mostPipes > kMostPipesInATableLine)
            return false;
        const auto delimiters = rowCells(nonspace_, le_);
        const uint32_t first = leaf_.firstPiece;
        if (!delimiters || out_.pieces_.size() == first) return false;
        const MarkdownStructure::Piece header = out_.pieces_.back();
        const auto cells = rowCells(header.start, header.end);
        if (!cells || cells->size() != delimiters->size()) return false;

        const bool footnote = leaf_.inFootnote;
        std::vector<MarkdownStructure::Piece> before(out_.pieces_.begin() + first, out_.pieces_.end() - 1);
        out_.pieces_.resize(first);
        for (const auto& piece : before) addPiecesWithoutPipeEscapes(piece);
        addTextBlock(MarkdownStructure::TextBlock::Kind::paragraph, first, footnote);
        for (const MatchRange& cell : *cells)
            addCell(cell, MarkdownStructure::TextBlock::Kind::tableCell, footnote);

        leaf_ = Leaf{};
        leaf_.kind = Kind::table;
        leaf_.columns = cells->size();
        leaf_.writtenCells = 2 * cells->size();
        leaf_.inFootnote = footnote;
        advanceToLineEnd();
        return true;
    }

    bool tableGivenTooManyCells() const {
        return leaf_.addedCells > kMostAddedCellsPerWrittenCell * leaf_.writtenCells;
    }

    bool addTableRow() {
        if (tableGivenTooManyCells() || pipesIn(nonspace_, le_) > kMostPipesInATableLine) return false;
        const auto cells = rowCells(nonspace_, le_);
        if (!cells) return false;
        leaf_.addedCells += leaf_.columns - std::min(leaf_.columns, cells->size());
        leaf_.writtenCells += cells->size();
        for (std::size_t k = 0; k < cells->size(); ++k)
            addCell((*cells)[k],
                    k < leaf_.columns ? MarkdownStructure::TextBlock::Kind::tableCell
                                      : MarkdownStructure::TextBlock::Kind::surplusCell,
                    leaf_.inFootnote);
        advanceToLineEnd();
        return true;
    }

    void addParagraphPiece(MarkdownStructure::Piece piece) {
        out_.pieces_.push_back(piece);
        leaf_.mostPipes = std::max(leaf_.mostPipes, pipesIn(piece.start, piece.end));
    }

    void addText(Kind container) {
        findFirstNonspace();
        if (!opened_ && leaf_.kind == Kind::paragraph && !allMatched_ &&
            !blank_) {  // a lazy continuation line
            if (partialTab_)
                addParagraphPiece({offset_ + 1, le_, true, static_cast<uint8_t>(4 - column_ % 4)});
            else
                addParagraphPiece({offset_, le_, true});
            return;
        }
        if (!opened_) {
            if (!allMatched_) closeLeaf();
            containers_.resize(matched_);
            containersChanged(matched_);
        }
        switch (container) {
            case Kind::fencedCode:
                if (ls_ != leaf_.openLine) {  // the opening line holds no content
                    ++leaf_.lines;
                    leaf_.end = le_;
                }
                break;
            case Kind::indentedCode:
                ++leaf_.lines;
                leaf_.end = le_;
                if (!blank_) {
                    leaf_.keptLines = leaf_.lines;
                    leaf_.keptEnd = le_;
                }
                break;
            case Kind::html:
                ++leaf_.lines;
                leaf_.end = le_;
                if (leaf_.htmlKind <= 5 && htmlBlockEnds(leaf_.htmlKind, nonspace_)) closeLeaf();
                break;
            case Kind::heading: {
                const auto first = static_cast<uint32_t>(out_.pieces_.size());
                const int32_t end = blank_ ? nonspace_ : headingTextEnd();
                if (end > nonspace_) out_.pieces_.push_back({nonspace_, end, false});
                addTextBlock(MarkdownStructure::TextBlock::Kind::heading, first, leaf_.inFootnote);
                leaf_ = Leaf{};
                break;
            }
            case Kind::paragraph:
                if (!blank_) addParagraphPiece({nonspace_, le_, true});
                break;
            case Kind::lineTaken:
            case Kind::table:
            case Kind::tableRow:
                break;
            default:  // a container or the document: the line's text opens a paragraph
                if (blank_) break;
                openLeaf(Kind::paragraph, nonspace_);
                addParagraphPiece({nonspace_, le_, true});
                break;
        }
    }

    // An ATX heading's text ends before trailing white space and a closing run of "#" after a space.
    int32_t headingTextEnd() const {
        int32_t end = le_;
        while (end > ls_ && isAsciiSpace(at(end - 1))) --end;
        int32_t n = end;
        while (n > ls_ && at(n - 1) == u'#') --n;
        if (n != end && n > ls_ && isSpaceOrTab(at(n - 1))) {
            end = n - 1;
            while (end > ls_ && isAsciiSpace(at(end - 1))) --end;
        }
        return end;
    }

    MarkdownStructure& out_;
    std::u16string_view t_;
    int32_t n_;
    int32_t from_;
    // The line: its start, its end (at its line ending), and the reading state within it.
    int32_t ls_ = 0, le_ = 0;
    int32_t offset_ = 0, column_ = 0, nonspace_ = 0, nonspaceColumn_ = 0, indent_ = 0;
    bool blank_ = false, partialTab_ = false;
    std::size_t matched_ = 0;  // containers the line continued
    bool allMatched_ = false;  // ... and the open leaf too
    bool opened_ = false;      // the line opened a block
    std::vector<Container> containers_;
    // What blankLineStop knows: the stops among the first `stopsKnown_` containers, for an empty line and for
    // one of spaces.
    std::vector<std::size_t> emptyLineStops_, blankLineStops_;
    std::size_t stopsKnown_ = 0;
    // The last reading of a thematic break that failed: on the line starting at `line`, of character `c`, from
    // `from` to where it stopped.
    struct {
        int32_t line = -1;
        char16_t c = 0;
        int32_t from = 0, to = 0;
    } noBreak_;
    Leaf leaf_;
};

}  // namespace markdown_syntax

bool MarkdownStructure::isReferenceLabel(std::u16string_view normalized) const {
    std::call_once(labelsGathered_, [this] {
        std::vector<std::size_t> ends;
        std::size_t raw = 0;
        for (const int32_t length : labelLengths_) {
            markdown_syntax::appendNormalizedLabel(
                std::u16string_view(labelText_).substr(raw, static_cast<std::size_t>(length)),
                normalizedText_);
            raw += static_cast<std::size_t>(length);
            ends.push_back(normalizedText_.size());
        }
        std::size_t start = 0;  // the views are taken once the text no longer grows
        for (const std::size_t end : ends) {
            labels_.insert(std::u16string_view(normalizedText_).substr(start, end - start));
            start = end;
        }
    });
    return !normalized.empty() && labels_.contains(normalized);
}

bool MarkdownStructure::namesReference(std::u16string_view label) const {
    if (labelLengths_.empty()) return false;
    std::u16string normalized;
    markdown_syntax::appendNormalizedLabel(label, normalized);
    return isReferenceLabel(normalized);
}

MarkdownStructure::MarkdownStructure(std::u16string_view text, int32_t from) : text_(text) {
    markdown_syntax::BlockScanner(*this, std::clamp(from, 0, static_cast<int32_t>(text.size()))).run();
}

}  // namespace ombrel
