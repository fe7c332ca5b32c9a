// The inline passes that follow the parse: TeX math, highlight marks, superscript and subscript, and emoji
// shortcodes. Each takes the whole HTML and gives it back changed, with code elements protected.
#pragma once

#include "app/preview/markdown/PassSupport.h"

namespace ombrel::markdown {

// $$…$$ (across lines) becomes a "math-block" div, then $…$ on one line a "math-inline" span, in each text
// run between tags; the TeX stays as the HTML text it is, for the page to typeset.
UnicodeString renderMath(const UnicodeString& html);
// ==text== becomes a "mark" element, over the whole HTML.
UnicodeString renderHighlightMarks(const UnicodeString& html);
// ^text^ becomes "sup" and ~text~ "sub" (single carets and tildes, no white space inside), over the whole
// HTML, attribute values included.
UnicodeString renderSuperSubscript(const UnicodeString& html);
// :name: becomes its emoji where the name is in the table, in each text run between tags.
UnicodeString renderEmoji(const UnicodeString& html);

// The shortcode expression ":([a-z0-9_+-]+):".
const Regex& emojiShortcodeExpression();
// Appends `run` to `out` with the known shortcodes replaced: matches from left to right without overlap, an
// unknown name copied as it stands. `m` is a matcher of the shortcode expression, reused from run to run.
void replaceEmojiShortcodes(UnicodeString& out, const UnicodeString& run, PassMatcher& m);

}  // namespace ombrel::markdown
