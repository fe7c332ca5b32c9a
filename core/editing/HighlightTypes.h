// The vocabulary of the Markdown highlighter: its styles, the blocks it protects and the looks it gives text.
// Colours are named, not given: the app maps each name to the theme's colour for the current appearance.
// Positions count UTF-16 code units; the one function here is pure and safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/editing/TextRange.h"

namespace ombrel::editing {

// What a row of the pattern table styles, in the table's order of styles.
enum class HighlightStyle : uint8_t {
    heading,
    bold,
    boldItalic,
    italic,
    strikethrough,
    inlineCode,
    codeBlock,
    link,
    blockquote,
    listMarker,
    syntax,
    mathBlock,
    mathInline,
    frontmatter,
    highlight,
    footnote,
    wikiLink,
    tag,
    htmlTag,
};

enum class ProtectedBlockKind : uint8_t { code, math, frontmatter };

// A fenced code block, a "$$" block or the leading front matter: rows other than the block rows leave it alone,
// and "[[" typed inside opens no completion.
struct ProtectedRange {
    int32_t location = 0;
    int32_t length = 0;
    ProtectedBlockKind kind = ProtectedBlockKind::code;

    constexpr int32_t end() const { return location + length; }
    constexpr bool contains(int32_t index) const { return location <= index && index < end(); }
    friend bool operator==(const ProtectedRange&, const ProtectedRange&) = default;
};

// The theme's colours the highlighter uses, by their names; the same names and order as the app's theme.
enum class HighlightColor : uint8_t {
    themeText,
    themeSyntax,
    themeHeading,
    themeBold,
    themeItalic,
    themeCode,
    themeLink,
    themeMath,
    themeBlockquote,
    themeFrontmatter,
    themeHighlight,
    themeHighlightBg,
    themeFootnote,
    themeWikiLink,
    themeTag,
    themeHTMLTag,
};

// A whole font: the editor's monospaced font at the base size B or at the heading size B + 4.
struct FontSpec {
    enum class Size : uint8_t { base, heading };
    constexpr FontSpec(Size size = Size::base, bool bold = false, bool italic = false)
        : size(size), bold(bold), italic(italic) {}
    // One byte in all: a full pass over a long note makes millions of runs.
    Size size : 1;
    bool bold : 1;
    bool italic : 1;
    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// What one styling step adds. Unset members leave what is underneath; a font replaces the whole font it lands on
// (so bold text inside a heading takes the base size), a colour replaces the colour.
struct StyleAttributes {
    std::optional<HighlightColor> foreground;
    std::optional<FontSpec> font;
    bool strikethrough = false;  // adds a single strike line
    std::optional<HighlightColor> background;
    friend bool operator==(const StyleAttributes&, const StyleAttributes&) = default;
};

struct StyleRun {
    int32_t location = 0;
    int32_t length = 0;
    StyleAttributes attributes;
    friend bool operator==(const StyleRun&, const StyleRun&) = default;
};
static_assert(sizeof(StyleRun) == 16);

// The complete look of a character.
struct Look {
    HighlightColor foreground = HighlightColor::themeText;
    FontSpec font;
    bool strikethrough = false;
    std::optional<HighlightColor> background;
    friend bool operator==(const Look&, const Look&) = default;
};

// Plain text: base font, `themeText`, no strike line, no background. Every pass resets its range to this first
// (the app adds the editor's line height and baseline offset).
constexpr Look kBaseLook{};

struct LookSegment {
    TextRange range;
    Look look;
    friend bool operator==(const LookSegment&, const LookSegment&) = default;
};

// The look of `range` after the base look and then `runs`, in their order, were applied to it: consecutive
// segments of equal look, covering the range exactly. Runs outside the range are ignored, so a caller may pass
// all runs of a pass for one line or block. The cost grows with the range, the number of runs and their overlap
// with the range.
std::vector<LookSegment> resolveLooks(std::span<const StyleRun> runs, TextRange range);

}  // namespace ombrel::editing
