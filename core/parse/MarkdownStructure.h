// Where a note's Markdown holds code and raw HTML, as the preview's parser finds them: CommonMark's blocks
// (block quotes and list items with their indentation and lazy lines; fenced code at any allowed indent,
// indented code, the seven kinds of HTML block to their end conditions, headings and paragraphs, and which of
// them may interrupt which), with GitHub's tables, footnote definitions and task items as the preview's
// parser is set up, and the code spans of each paragraph, heading and table cell by CommonMark's backtick-run
// rule (escapes, autolinks, raw HTML, link destinations and the note syntax's math read left to right first,
// as that parser reads them).
//
// The core cannot link the preview's parser, so this reads the text as it does; a test holds the two together
// over tricky cases and a real corpus. Linear in the text's length. UTF-16 text and offsets; pure, safe on
// any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/parse/Regex.h"

namespace ombrel {

namespace markdown_syntax {
class BlockScanner;
class CodeSpanScanner;
}  // namespace markdown_syntax

class MarkdownStructure {
public:
    // A block whose lines are code or raw HTML. Its range runs from its first character (after the markers
    // of the blocks holding it and its own indentation: the fence, the "<", the indented code's first
    // character) to the end of its last line (a closing fence's line included, an indented block's trailing
    // blank lines not), line break left out; `lines` counts the lines of its content.
    struct Block {
        enum class Kind : uint8_t { fencedCode, indentedCode, html };
        Kind kind = Kind::fencedCode;
        MatchRange range;
        int32_t lines = 0;
        bool inFootnote = false;  // inside a footnote definition, which the preview shows only when cited
    };
    // A run of a line's text that belongs to a text block; `lineBreak` when the block's next piece starts on
    // a later line. A table cell's escaped pipes ("\|") are read as "|", so its pieces leave the backslash
    // out; a lazy line that starts inside a tab the containers took part of reads the rest of that tab as
    // `spacesBefore` spaces.
    struct Piece {
        int32_t start = 0;
        int32_t end = 0;
        bool lineBreak = false;
        uint8_t spacesBefore = 0;
    };
    // A paragraph, a heading or a table cell: the blocks whose text holds inline Markdown. A table row's
    // cells beyond its table's columns are listed as `surplusCell`: the preview leaves them out.
    struct TextBlock {
        enum class Kind : uint8_t { paragraph, heading, tableCell, surplusCell };
        Kind kind = Kind::paragraph;
        MatchRange range;  // from its first piece's start to its last piece's end
        uint32_t firstPiece = 0;
        uint32_t pieceCount = 0;
        bool inFootnote = false;
    };
    // A code span: `range` from its opening backticks to the end of its closing ones, `content` between them
    // (either may cross lines).
    struct CodeSpan {
        MatchRange range;
        MatchRange content;
    };

    // Reads `text` from `from` (where the preview's parser starts: after a front matter it leaves out) to its
    // end. Offsets are offsets into `text`.
    explicit MarkdownStructure(std::u16string_view text, int32_t from = 0);

    // Code and HTML blocks in text order.
    const std::vector<Block>& blocks() const { return blocks_; }
    // Paragraphs, headings and table cells in text order.
    const std::vector<TextBlock>& textBlocks() const { return textBlocks_; }
    std::span<const Piece> pieces(const TextBlock& block) const {
        return std::span<const Piece>(pieces_).subspan(block.firstPiece, block.pieceCount);
    }
    // The code spans of one text block, in text order; with `math`, the math of the preview's note syntax
    // there ("$…$" within a line, "$$…$$" across lines, read like a code span: from its first "$" to after its
    // last) is appended to it in text order.
    std::vector<CodeSpan> codeSpans(const TextBlock& block, std::vector<MatchRange>* math = nullptr) const;
    // Whether `label`, as written between a link's brackets, names a link reference definition of the text
    // (letter case and inner white space aside, as references are matched).
    bool namesReference(std::u16string_view label) const;

private:
    friend class markdown_syntax::BlockScanner;
    friend class markdown_syntax::CodeSpanScanner;
    std::u16string_view text_;
    std::vector<Block> blocks_;
    std::vector<TextBlock> textBlocks_;
    std::vector<Piece> pieces_;
    // Whether a normalized label is one a link reference definition gives.
    bool isReferenceLabel(std::u16string_view normalized) const;

    // The labels of the link reference definitions as written, one after another; normalized and gathered for
    // looking up only when a code span's reading first asks, as most readings never need them.
    std::u16string labelText_;
    std::vector<int32_t> labelLengths_;
    mutable std::u16string normalizedText_;
    mutable std::unordered_set<std::u16string_view> labels_;
    mutable std::once_flag labelsGathered_;
};

}  // namespace ombrel
