/*
 * Builds comparable lists of a note's regions along two independent paths. One path feeds the body
 * to cmark-gfm and walks the finished tree; the other asks MarkdownStructure for UTF-16 ranges and
 * rebuilds from them the positions and text the parser would report. Both take the front matter's
 * line count from bodyOf and write entries through block, span and math, so a difference in the
 * lists comes from the findings and not from the format. firstDifference then names the first
 * entry where they part. Nothing is kept between calls.
 */
#include "tests/core/parse/CMarkRegions.h"

#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "app/preview/markdown/CMarkEntry.h"
#include "app/preview/markdown/NoteSyntax.h"
#include "core/parse/FrontmatterSupport.h"
#include "core/parse/MarkdownStructure.h"
#include "core/sys/Unicode.h"

namespace ombrel::test {

namespace {

// The preview's options (app/preview/markdown/MarkdownRenderer.h, kCMarkOptions); its extensions are attached
// as the renderer attaches them (CMarkEntry.h).
constexpr int kPreviewOptions = CMARK_OPT_SOURCEPOS | CMARK_OPT_FOOTNOTES |
                                CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE |
                                CMARK_OPT_TABLE_PREFER_STYLE_ATTRIBUTES | CMARK_OPT_UNSAFE;
// Pins the combined value, so that a changed flag, here or in the library's headers, stops the
// build instead of quietly comparing under other options.
static_assert(kPreviewOptions == 0x2E002);

// Where the preview's parser starts (after a front matter it shows apart) and how many lines come before.
struct Body {
    // Both values stay 0 for a note without front matter, so the whole note is the body.
    std::size_t start = 0;  // in bytes
    int lineOffset = 0;
};

// The start is found from the sizes, which relies on the body being the unchanged tail of the
// note: with 100 bytes in all and 80 in the body, it begins at byte 20.
Body bodyOf(std::string_view note) {
    const auto frontmatter = FrontmatterSupport::parse(note);
    if (!frontmatter) return {};
    return {note.size() - frontmatter->body.size(), frontmatter->lineCount};
}

// Counts LF, CR and CR LF as one ending each; the CR of a pair is passed over and its LF counted.
// A last line without an ending adds one, so "a\r\nb" gives 2, "a\n" gives 1 and empty text gives
// 0.
int lineCount(std::string_view literal) {
    int lines = 0;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        if (literal[i] == '\n' || (literal[i] == '\r' && (i + 1 == literal.size() || literal[i + 1] != '\n')))
            ++lines;
    }
    if (!literal.empty() && literal.back() != '\n' && literal.back() != '\r') ++lines;
    return lines;
}

// The one place where a block entry is worded, for example "fenced 7:1 2 lines". The entries are
// compared as plain strings, so both paths must go through it.
std::string block(std::string_view kind, int line, int column, int lines) {
    return std::string(kind) + " " + std::to_string(line) + ":" + std::to_string(column) + " " +
           std::to_string(lines) + " lines";
}

// The backticks only frame the text for the reader and make an empty span visible. Backticks
// inside the text are not escaped.
std::string span(std::string_view literal) {
    return "`" + std::string(literal) + "`";
}

// Climbs from the parent to the root, so a code block in a list inside a footnote is found at any
// depth. The node itself is not tested.
bool insideFootnote(cmark_node* node) {
    for (cmark_node* up = cmark_node_parent(node); up; up = cmark_node_parent(up))
        if (cmark_node_get_type(up) == CMARK_NODE_FOOTNOTE_DEFINITION) return true;
    return false;
}

// A code span's text as the parser gives it: line endings read as spaces, and one space taken off each end
// when both ends have one and it is not all spaces.
std::string codeText(std::u16string_view content) {
    std::u16string text;
    bool onlySpaces = true;
    for (std::size_t i = 0; i < content.size(); ++i) {
        const char16_t c = content[i];
        // Skips the CR of a CR LF pair, so that the pair becomes one space and not two.
        if (c == u'\r' && i + 1 < content.size() && content[i + 1] == u'\n') continue;
        text.push_back(c == u'\n' || c == u'\r' ? u' ' : c);
        onlySpaces &= c == u' ' || c == u'\n' || c == u'\r';
    }
    // Takes off one space at each end, never more: two spaces on both sides of "a" leave one on
    // both sides. Text of nothing but spaces stays whole, and empty text counts as such, so front
    // and back are not reached for it.
    if (!onlySpaces && text.size() >= 2 && text.front() == u' ' && text.back() == u' ')
        text = text.substr(1, text.size() - 2);
    return sys::utf16ToUtf8(text);
}

std::string math(std::string_view tex) {
    return "$" + std::string(tex) + "$";
}

// Calls `onEnter(node)` for every node of the note's body as the preview's parser reads it, in document order.
template <class F>
void forEachParsedNode(std::string_view note, std::size_t bodyStart, F&& onEnter) {
    // The three owners are destroyed in reverse order: iterator, tree, parser. Nodes die with the
    // tree when this function returns, so onEnter must copy what it wants to keep.
    std::unique_ptr<cmark_parser, void (*)(cmark_parser*)> parser(cmark_parser_new(kPreviewOptions),
                                                                  cmark_parser_free);
    // The extensions have to be attached before the first bytes are fed, since the parser already
    // recognises blocks while it is being fed.
    markdown::attachSyntaxExtensions(parser.get(), true);
    // The parser sees only the body and numbers its lines from 1, which is why callers that report
    // lines add the front matter's count.
    cmark_parser_feed(parser.get(), note.data() + bodyStart, note.size() - bodyStart);
    std::unique_ptr<cmark_node, void (*)(cmark_node*)> document(cmark_parser_finish(parser.get()),
                                                                cmark_node_free);
    std::unique_ptr<cmark_iter, void (*)(cmark_iter*)> it(cmark_iter_new(document.get()), cmark_iter_free);
    // A node with children is met twice, on entering and on leaving. Acting on entry alone reports
    // it once, before its children.
    for (cmark_event_type event; (event = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;)
        if (event == CMARK_EVENT_ENTER) onEnter(cmark_iter_get_node(it.get()));
}

}  // namespace

MarkdownRegions regionsByCMark(std::string_view note) {
    const Body body = bodyOf(note);
    MarkdownRegions out;
    forEachParsedNode(note, body.start, [&](cmark_node* node) {
        const cmark_node_type type = cmark_node_get_type(node);
        if ((type != CMARK_NODE_CODE_BLOCK && type != CMARK_NODE_HTML_BLOCK && type != CMARK_NODE_CODE) ||
            insideFootnote(node))
            return;
        // The literal can be null, and a string_view must not be built from a null pointer.
        const char* literal = cmark_node_get_literal(node);
        const std::string_view text = literal ? literal : "";
        // Nodes of the note syntax share cmark's code and HTML node types, so they have to be
        // sorted out first; otherwise inline math would be listed as a code span. Kinds other than
        // math are dropped.
        if (const markdown::NoteNode* note = markdown::noteNodeOf(node)) {  // the note syntax's, not code
            if (note->kind == markdown::NoteKind::MathInline || note->kind == markdown::NoteKind::MathBlock)
                out.math.push_back(math(text));
            return;
        }
        if (type == CMARK_NODE_CODE) {
            out.codeSpans.push_back(span(text));
            return;
        }
        // The library call needs these three outputs, but only its return value, fenced or not, is
        // used. HTML blocks are decided before it is asked.
        int length = 0, offset = 0;
        char fence = 0;
        const char* kind = type == CMARK_NODE_HTML_BLOCK                           ? "html"
                           : cmark_node_get_fenced(node, &length, &offset, &fence) ? "fenced"
                                                                                   : "indented";
        out.blocks.push_back(block(kind, cmark_node_get_start_line(node) + body.lineOffset,
                                   cmark_node_get_start_column(node), lineCount(text)));
    });
    return out;
}

// Unlike the regions, links and images inside footnote definitions are kept if the tree holds
// them. No positions are reported, so only the body's start is needed. A null destination is
// written as an empty one.
std::vector<std::string> markdownLinksByCMark(std::string_view note) {
    std::vector<std::string> out;
    forEachParsedNode(note, bodyOf(note).start, [&](cmark_node* node) {
        const cmark_node_type type = cmark_node_get_type(node);
        if (type != CMARK_NODE_LINK && type != CMARK_NODE_IMAGE) return;
        const char* url = cmark_node_get_url(node);
        out.push_back(std::string(type == CMARK_NODE_LINK ? "link " : "image ") + (url ? url : ""));
    });
    return out;
}

MarkdownRegions regionsByScan(std::string_view note) {
    const std::u16string text = sys::utf8ToUtf16(note);
    // This start counts UTF-16 units while body.start counts bytes, so the two can't be exchanged.
    // From body only the line offset is used below.
    const auto start = FrontmatterSupport::bodyStart(text).value_or(0);
    const Body body = bodyOf(note);
    // Lines as the parser counts them in the body (ending at LF, CR or CR LF), and columns in UTF-8 bytes.
    std::vector<std::size_t> lineStarts{start};
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
        if (text[i] == u'\n' || text[i] == u'\r') lineStarts.push_back(i + 1);
    }
    const auto position = [&](int32_t offset) {
        const auto after =
            std::upper_bound(lineStarts.begin(), lineStarts.end(), static_cast<std::size_t>(offset));
        const std::size_t lineStart = *std::prev(after);
        const auto line = static_cast<int>(after - lineStarts.begin());
        const auto column =
            static_cast<int>(sys::utf16ToUtf8(std::u16string_view(text).substr(
                                                  lineStart, static_cast<std::size_t>(offset) - lineStart))
                                 .size());
        return std::pair{line + body.lineOffset, column + 1};
    };

    const MarkdownStructure structure(text, static_cast<int32_t>(start));
    MarkdownRegions out;
    for (const auto& b : structure.blocks()) {
        // Matches the insideFootnote test on the other path; without it each block in a footnote
        // would count as a difference.
        if (b.inFootnote) continue;
        const auto [line, column] = position(b.range.start);
        const char* kind = b.kind == MarkdownStructure::Block::Kind::html         ? "html"
                           : b.kind == MarkdownStructure::Block::Kind::fencedCode ? "fenced"
                                                                                  : "indented";
        out.blocks.push_back(block(kind, line, column, b.lines));
    }
    for (const auto& t : structure.textBlocks()) {
        // Besides footnotes this skips surplus table cells: GFM ignores cells beyond the header's
        // columns, so the parser has no text to set against them.
        if (t.inFootnote || t.kind == MarkdownStructure::TextBlock::Kind::surplusCell) continue;
        const auto pieces = structure.pieces(t);
        // The text the parser reads in `range`, across the block's pieces.
        const auto read = [&](MatchRange range) {
            // Text between pieces belongs to no piece and is left out. With pieces 0 to 5, ending
            // in a line break, and 8 to 12, the range 3 to 10 gives 3 to 5, a line feed, any
            // spaces recorded before the second piece, then 8 to 10.
            std::u16string content;
            for (std::size_t k = 0; k < pieces.size(); ++k) {
                const auto& p = pieces[k];
                if (range.start < p.start && range.end >= p.start) content.append(p.spacesBefore, u' ');
                // A piece outside the range gives from >= to. The check that follows is needed
                // because a negative length would turn into a huge unsigned one.
                const int32_t from = std::max(p.start, range.start), to = std::min(p.end, range.end);
                if (from < to)
                    content.append(std::u16string_view(text).substr(static_cast<std::size_t>(from),
                                                                    static_cast<std::size_t>(to - from)));
                if (p.lineBreak && range.start <= p.end && range.end > p.end) content.push_back(u'\n');
            }
            return content;
        };
        std::vector<MatchRange> mathRanges;
        // One call returns the code spans and fills mathRanges on the side, so it has to come
        // before the loop over the math.
        for (const auto& s : structure.codeSpans(t, &mathRanges)) out.codeSpans.push_back(span(codeText(read(s.content))));
        for (const MatchRange& m : mathRanges) {
            // A second dollar sign right after the first means a two-character delimiter. "$$a$$"
            // at 10 to 15 is read from 12 to 13, and "$a$" loses one character at each end.
            const int32_t delimiter = text[static_cast<std::size_t>(m.start) + 1] == u'$' ? 2 : 1;
            const std::u16string written = read({m.start + delimiter, m.end - delimiter});
            out.math.push_back(math(markdown::mathTeX(sys::utf16ToUtf8(written))));
        }
    }
    return out;
}

// Blocks are compared first, then code spans, then math, and the first list that differs ends the
// search, so a message about math implies that the other two agree.
std::string firstDifference(const MarkdownRegions& byCMark, const MarkdownRegions& byScan) {
    const auto compare = [](const char* what, const std::vector<std::string>& a,
                            const std::vector<std::string>& b) -> std::string {
        // Given both ends, mismatch also stops where the shorter list runs out, and that side is
        // then shown as "(none)".
        const auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
        if (x == a.end() && y == b.end()) return {};
        const auto index = x - a.begin();
        std::string out = std::string(what) + " #" + std::to_string(index) + ": cmark-gfm " +
                          (x == a.end() ? "(none)" : *x) + ", the scan " + (y == b.end() ? "(none)" : *y);
        // The lists agree up to this index, so the entry before it exists in both and helps to
        // find the place in the note.
        if (index > 0) out += " (after " + a[static_cast<std::size_t>(index) - 1] + ")";
        return out + "; " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + " in all";
    };
    if (std::string blocks = compare("block", byCMark.blocks, byScan.blocks); !blocks.empty()) return blocks;
    if (std::string spans = compare("code span", byCMark.codeSpans, byScan.codeSpans); !spans.empty()) return spans;
    return compare("math", byCMark.math, byScan.math);
}

}  // namespace ombrel::test
