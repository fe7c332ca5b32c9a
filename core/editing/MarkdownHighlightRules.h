// What the Markdown highlighter computes, without touching a document: the looks of a whole note (full pass) or
// of the paragraph an edit touched (paragraph pass), and the protected blocks (fenced code, "$$" blocks, the
// leading front matter) whose insides other rows leave alone. The editor applies the runs to its document and
// keeps the protected ranges between passes. Pure functions; any thread may call them, also at once (full passes
// over large notes run on a worker). Every row is found by a linear scanner, so a pass costs time in proportion
// to its text however the lines look.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/editing/HighlightTypes.h"

namespace ombrel::editing {

struct FullPassResult {
    // In the order they apply, over the base look of the whole text: reset [0, length) to kBaseLook, then apply
    // each run. Together they describe the whole look, so nothing of an earlier pass survives.
    std::vector<StyleRun> runs;
    // Front matter, then code blocks, then "$$" blocks, each in text order. Code and math ranges may overlap: a
    // "$$" block inside a fence is still recorded.
    std::vector<ProtectedRange> protectedRanges;
};

FullPassResult fullPass(std::u16string_view text);

// One edit as the editor reports it: `removedLength` code units at `location` of the old text were replaced by
// `insertedLength` code units.
struct TextChange {
    int32_t location = 0;
    int32_t removedLength = 0;
    int32_t insertedLength = 0;
    friend bool operator==(const TextChange&, const TextChange&) = default;
};

struct ParagraphPassResult {
    enum class Outcome : uint8_t {
        blockDelimiter,        // the paragraph holds a line that opens or closes a block: run a full pass instead,
                               // with blockDelimiterReason(reason); `runs` is empty
        insideProtectedBlock,  // the paragraph lies in a protected block: `runs` colour it by `insideKind`
        styled,                // `runs` are the paragraph's looks from the pattern table
    };
    Outcome outcome = Outcome::styled;
    TextRange paragraph;                        // whole lines of the new text, line breaks included
    std::vector<ProtectedRange> shiftedRanges;  // the cached ranges moved through the edit: store them
    ProtectedBlockKind insideKind = ProtectedBlockKind::code;
    // Over the base look of `paragraph`: reset it to kBaseLook (which clears backgrounds and strike lines,
    // find marks included), then apply each run in order.
    std::vector<StyleRun> runs;
};

// The paragraph pass after one edit of the text (`text` is the text after it). The paragraph is the whole lines
// holding the inserted text, and the line after it when the insertion ends in a line break (that line was split
// off an edited one). Rows match the paragraph as a text of its own: its ends are the text's ends for anchors and
// look-around, so a construct that spans lines keeps its paragraph-limited look until the next full pass.
ParagraphPassResult paragraphPass(std::u16string_view text, TextChange change,
                                  std::span<const ProtectedRange> cachedRanges);

// Whole paragraphs covering [location, location + length): from the start of the paragraph holding `location` to
// the end of the one holding the range's last character, its separator included (a line feed, a carriage return,
// CR LF or U+2029). At the end of a text that ends in a separator this is the empty range {length, 0}.
TextRange paragraphRange(std::u16string_view text, int32_t location, int32_t length);

// Both ends of every range mapped through the edit; order and count are kept. With [s, e) replaced by r units and
// delta = r - (e - s): a start p stays when p < s, becomes p + delta when p >= e and s + r when inside; an end q
// stays when q <= s (text typed at a block's end stays outside it), becomes q + delta when q >= e and s when
// inside. The length never goes below 0.
std::vector<ProtectedRange> shiftProtectedRanges(std::span<const ProtectedRange> ranges, TextChange change);

// The reason of the full pass a paragraph pass falls back to: reason + "-blockDelim".
std::string blockDelimiterReason(std::string_view reason);

// "highlightAll(reason): 1234 chars in 5ms" ("highlightAll: ..." when the reason is empty).
std::string fullPassLogText(std::string_view reason, int64_t textLength, int64_t milliseconds);
// "highlightAround(reason): {10, 20} in 1ms", with "inside protected block, " before the braces when it was.
std::string paragraphPassLogText(std::string_view reason, TextRange paragraph, int64_t milliseconds,
                                 bool insideProtectedBlock);

}  // namespace ombrel::editing
