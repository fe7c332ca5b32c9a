// Where a note's text names another note outside a link: the one rule behind the index's unlinked mentions
// (and so the backlinks panel and Auto-Link) and the workspace's linking of a mention, so that every mention
// offered is one that linking rewrites, and writing "[[name]]" there breaks nothing in the note.
//
// A mention is an occurrence of the name equal to it under Unicode's full case folding ("Straße" and "STRASSE"
// name each other) that takes whole characters of the text and stands as a whole word: the character before
// it and the one after it are no letter, digit, combining mark or connector such as "_" (non-ASCII ones too),
// and no bracket that the new link's own brackets would run into ("[Plan]" would become "[[[Plan]]]", and
// "Plan(s)" the Markdown link "[[Plan]](s)"). It is a word a reader sees as the name, not part of a longer token:
// not of a path or file name ("/" or "\" against it, a "." before it or a "." and a word after it), of a compound
// or identifier joined by "-" ("SECURITY-zone", "memory-efficient"), or of a date or number ("2020-12-31",
// "1,500", "12:30"). Its words name no link reference definition of the note ("[[Plan]]" would hold the
// reference link "[Plan]"). It lies wholly outside the places where a link would change what the note says or
// break its syntax:
//   - the front matter, as the note parser finds it and as the preview leaves it out;
//   - code and raw HTML as the preview's Markdown parser finds them (MarkdownStructure): fenced code at any
//     indentation it allows, in list items and block quotes too, indented code, HTML blocks to their end
//     (comments across blank lines too), and code spans;
//   - math: as the preview's parser reads it, and more widely "$$…$$" within a paragraph and "$…$" within a
//     line wherever a "$" pairs with a later one;
//   - HTML tags and comments within a paragraph, and autolinks "<…>";
//   - wiki-links as written, Markdown links and images ("[…](…)", and a reference link's text in each of its
//     forms: "[…][…]", "[…][]", "[…]", whether or not a definition names it) and link reference definitions;
//   - bare URLs ("scheme://…" and "www.…" up to the next white space) and e-mail addresses;
//   - tags ("#plan"), as the note parser finds them;
//   - table cells beyond their table's columns, which the preview leaves out;
//   - after an opening "[[" on its line (in its table cell) with no "]" between, which the new link's "]]" would
//     close: in "See [[Notes|Plan" the new link would be read as the alias of a link to Notes, in a wiki's
//     directive "[[!if test="enabled(Plan)" it would end the directive.
// The other places within a paragraph end at a blank line. A name holding a line break names nothing.
// Linear in the text's length for a given name. UTF-16 text and positions; pure, safe on any thread.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/parse/Regex.h"

namespace ombrel {

// The first mention of `name` in `text` that starts at or after `from` and ends at or before `to`; none for
// an empty name. The places it must avoid are those of the whole text.
std::optional<MatchRange> firstMention(std::u16string_view name, std::u16string_view text, int32_t from = 0,
                                       int32_t to = std::numeric_limits<int32_t>::max());

// Whether `target` can stand between "[[" and "]]" and be read back whole by the index and the preview: not
// blank, no "|", "#", "^", "[", "]" or line break in it, no white space at its ends, and no backslash at its end or
// before ASCII punctuation (which the preview reads as an escape).
bool isLinkTarget(std::u16string_view target);

// Linking a mention, decided in one place for the index's scan and every Link: the first mention of `name` in
// [from, to) of `text` (as firstMention finds it) and the link that replaces it. The link shows the words as
// written: "[[target]]" when they are the target, else "[[target|words]]"; in a table cell the bar is written
// "\|", which keeps the row's cells whole and which every reader of links takes for the alias's bar. None when
// there is no mention or `target` is no link target (isLinkTarget).
struct MentionLink {
    MatchRange range;   // the mention's words
    std::u16string link;
};
std::optional<MentionLink> mentionLink(std::u16string_view name, std::u16string_view target, std::u16string_view text,
                                       int32_t from = 0, int32_t to = std::numeric_limits<int32_t>::max());

// A mention found in a note's text: its 1-based line (lines end at line feeds) and that line without a carriage
// return at its end.
struct MentionLine {
    int64_t lineNumber = 0;
    std::u16string_view line;
};
std::optional<MentionLine> firstMentionLine(std::u16string_view name, std::u16string_view text);

// The range of a 1-based line of `text` (lines end at line feeds), without its line feed and without a carriage
// return before it; none past the last line.
std::optional<MatchRange> lineRange(std::u16string_view text, int64_t lineNumber);

}  // namespace ombrel
