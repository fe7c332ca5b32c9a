// What the scans over a note's text share: where its lines start, and the regions they leave out (front
// matter and fenced code). Positions are UTF-16 offsets.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/parse/Regex.h"

namespace ombrel {

// A 1-based line and column; columns count UTF-16 code units.
struct SourcePosition {
    int32_t line = 1;
    int32_t column = 1;
    friend bool operator==(const SourcePosition&, const SourcePosition&) = default;
};

// Whether a line ends after `text[i]`: lines break after LF, CR, CR LF (once, after the LF), U+0085, U+2028 and
// U+2029.
inline bool breaksLineAfter(std::u16string_view text, std::size_t i) {
    const char16_t c = text[i];
    if (c == u'\r') return i + 1 == text.size() || text[i + 1] != u'\n';
    return c == u'\n' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The line starts of a text, found once: for many positions in one text.
class LineStarts {
public:
    explicit LineStarts(std::u16string_view text);
    // The line and column of `offset`, clamped to the text first.
    SourcePosition position(int32_t offset) const;

private:
    int32_t length_;
    std::vector<int32_t> starts_;
};

// The front matter as the note parser finds it: three hyphens on the first line, up to a later line of three
// hyphens (the closing line needs a line feed of its own before it, so "---\n---\n" is none).
std::optional<MatchRange> frontMatterRange(const icu::UnicodeString& text);

// The front matter (frontMatterRange) and every fenced code block.
class ExcludedRegions {
public:
    explicit ExcludedRegions(const icu::UnicodeString& text);
    // With the text's fenced code blocks found already (fencedCodeRanges).
    ExcludedRegions(const icu::UnicodeString& text, std::vector<MatchRange> fences);
    // True when `range` lies wholly inside one region; a range that only overlaps one is not covered.
    bool covers(MatchRange range) const;
    // The regions themselves: the front matter first, then the fences in text order.
    std::vector<MatchRange> ranges() const;

private:
    std::optional<MatchRange> frontMatter_;
    std::vector<MatchRange> fences_;  // disjoint, in text order
};

// An ATX heading: one to six "#" at a line's start, white space (which may cross lines: "#\nNext" is one
// heading titled "Next"), then the title to the line's end; groups 1 (the marks) and 2 (the title). Compiled
// once per process and shared by the note parser and the outline; linear on any text, since a match starts
// only at a "#" and its title ends at the line's end.
const Regex& atxHeadingPattern();

}  // namespace ombrel
