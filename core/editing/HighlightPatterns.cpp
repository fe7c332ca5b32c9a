/*
 * Holds the highlighter's rows as one constant table and hands it out as a read-only span. The
 * rows apply in sequence, so their order carries meaning. The rows whose pattern begins with "^"
 * set the lines flag; the tag row leaves it off and still matches at a line's start, because the
 * line feed before it counts as white space.
 */
#include "core/editing/HighlightPatterns.h"

#include <array>

namespace ombrel::editing {

namespace {

using S = HighlightStyle;

// Where a row writes "\n" inside square brackets, the literal below holds a real line feed; elsewhere it is the
// two-character escape. ICU reads both as a line feed.
constexpr std::array<HighlightPatternRow, 25> kRows{{
    {"\\A---[ \\t]*\\n([\\s\\S]*?)\\n---[ \\t]*(?:\\n|\\z)", false, S::frontmatter},
    {"^(`{3,})(.*?)\\n([\\s\\S]*?)^\\1\\s*$", true, S::codeBlock},
    {"^\\$\\$\\n([\\s\\S]*?)^\\$\\$\\s*$", true, S::mathBlock},
    {"(?<!\\$)\\$(?!\\$)([^\n$]+?)(?<!\\$)\\$(?!\\$)", false, S::mathInline},
    {"^(#{1,6}\\s+)(.+)$", true, S::heading},
    {"(\\*\\*\\*|___)(.+?)(\\1)", false, S::boldItalic},
    {"(?<![*_])(\\*\\*(?!\\*)|__(?!_))(.+?)(\\1)(?![*_])", false, S::bold},
    {"(?<![\\w*])(\\*(?!\\*)|_(?!_))(?!\\s)(.+?)(?<!\\s)\\1(?![\\w*])", false, S::italic},
    {"(~~)([^\n]+?)(~~)", false, S::strikethrough},
    {"(`+)([^\n]+?)(\\1)", false, S::inlineCode},
    {"(!\\[)([^\\]\n]*)(\\]\\([^\n]+?\\))", false, S::link},
    {"(\\[)([^\n]+?)(\\]\\([^\n]+?\\))", false, S::link},
    {"(\\[)([^\\]\n]+)(\\])(\\[)([^\\]\n]*)(\\])", false, S::link},
    {"^(>+\\s?)(.*)$", true, S::blockquote},
    {"^(\\s*[-*+]\\s)", true, S::listMarker},
    {"^(\\s*\\d+\\.\\s)", true, S::listMarker},
    {"^(\\s*[-*+]\\s\\[[ xX]\\]\\s)", true, S::listMarker},
    {"^([-*_]{3,})\\s*$", true, S::syntax},
    {"(==)([^=\n]+?)(==)", false, S::highlight},
    {"(\\[\\^)([^\\]\n]+)(\\])", false, S::footnote},
    {"(\\[\\[)([^\\]\\n]+?)(\\]\\])", false, S::wikiLink},
    {"(?:^|(?<=\\s))#([\\p{L}\\p{N}_\\-/]*[\\p{L}_\\-/][\\p{L}\\p{N}_\\-/]*)", false, S::tag},
    {"^(\\|.+\\|)\\s*$", true, S::syntax},
    {"^(.+)\\n(={3,}|-{3,})\\s*$", true, S::heading},
    {"(</?[a-zA-Z][a-zA-Z0-9]*(?:\\s+[^>]*)?>)", false, S::htmlTag},
}};

}  // namespace

// The array is static, so the span stays valid for the whole run. Its size is written out: a new
// row needs a larger count, and one placed in the middle shifts the numbers of those after it.
std::span<const HighlightPatternRow> highlightPatternRows() { return kRows; }

}  // namespace ombrel::editing
