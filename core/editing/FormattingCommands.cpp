/*
 * Turns a command, a text and a selection into one replacement plus the selection to set
 * afterwards. The entry point edit clamps the selection and hands it to a builder for wrapping,
 * line prefixes, links, blocks or headings, or inserts a fixed text. The builders finish through
 * insertion, which leaves a caret after the new text, or insertionSelecting, which selects a part
 * the user is expected to type over. Both give positions as they are once the replacement is in
 * place.
 */
#include "core/editing/FormattingCommands.h"

namespace ombrel::editing::FormattingCommands {

namespace {

int32_t lengthOf(std::u16string_view s) { return textLength(s); }

// Replaces `range` by `replacement` with the caret after it.
TextEdit insertion(TextRange range, std::u16string replacement) {
    // Measured before the return statement moves the string away. Text before the range does not
    // shift, so its location is still right after the edit.
    int32_t caret = range.location + lengthOf(replacement);
    return {range, std::move(replacement), {caret, 0}};
}

// Replaces `range` by `replacement` and selects `selectedLength` units from `selectedOffset` inside it.
TextEdit insertionSelecting(TextRange range, std::u16string replacement, int32_t selectedOffset,
                            int32_t selectedLength) {
    return {range, std::move(replacement), {range.location + selectedOffset, selectedLength}};
}

std::u16string concat(std::initializer_list<std::u16string_view> parts) {
    std::u16string out;
    for (auto p : parts) out.append(p);
    return out;
}

// The pieces of `lines` split at line feeds, each non-empty one prefixed by `markerFor(i)` for the i-th
// non-empty piece (from 1), joined again with line feeds.
template <class MarkerFor>
std::u16string prefixed(std::u16string_view lines, MarkerFor markerFor) {
    std::u16string out;
    int32_t count = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t lf = lines.find(u'\n', start);
        std::u16string_view piece = lines.substr(start, lf == std::u16string_view::npos ? lf : lf - start);
        // The count advances only on non-empty pieces, so a blank line uses up no number:
        // "a\n\nb\n" in a numbered list becomes "1. a\n\n2. b\n". The empty piece after a final
        // line feed gets no marker either.
        if (!piece.empty()) out += markerFor(++count);
        out += piece;
        if (lf == std::u16string_view::npos) return out;
        out += u'\n';
        start = lf + 1;
    }
}

std::u16string decimal(int32_t n) {
    std::u16string out;
    for (char c : std::to_string(n)) out.push_back(static_cast<char16_t>(c));
    return out;
}

// Cycles the line through levels 1, 2 and 3 and back to plain text: "Title" becomes "# Title", "##
// Title" becomes "### Title", and three or more "#" leave only the body. The marker is read and
// written at the start of the range, so with several lines selected only the first changes. The
// line break stays in the body, which puts the caret after it.
TextEdit heading(std::u16string_view text, TextRange selection) {
    TextRange lines = lineRange(text, selection);
    std::u16string_view x = slice(text, lines);
    std::size_t level = 0;
    while (level < x.size() && x[level] == u'#') ++level;
    // A second scan that also skips spaces, so the old marker goes together with its padding and
    // "#   Title" gives "## Title".
    std::size_t bodyStart = 0;
    while (bodyStart < x.size() && (x[bodyStart] == u'#' || x[bodyStart] == u' ')) ++bodyStart;
    std::u16string_view body = x.substr(bodyStart);
    std::u16string_view marker = level == 0 ? u"# " : level == 1 ? u"## " : level == 2 ? u"### " : u"";
    return insertion(lines, concat({marker, body}));
}

TextEdit link(std::u16string_view text, TextRange s, std::u16string_view opener, std::u16string_view placeholder) {
    std::u16string_view t = slice(text, s);
    std::u16string before = concat({opener, t.empty() ? placeholder : t, u"]("});
    // Selects "url", the 3 units right after "](". With "home" selected at 10, the part before it
    // is "[home](", 7 units, so the new selection is {17, 3}.
    return insertionSelecting(s, before + u"url)", lengthOf(before), 3);
}

TextEdit block(std::u16string_view text, TextRange s, std::u16string_view fence, std::u16string_view placeholder) {
    std::u16string_view t = slice(text, s);
    if (!t.empty()) return insertion(s, concat({fence, u"\n", t, u"\n", fence}));
    // The offset skips the opening fence and its line feed: for "```" the placeholder starts at 4,
    // for "$$" at 3.
    return insertionSelecting(s, concat({fence, u"\n", placeholder, u"\n", fence}), lengthOf(fence) + 1,
                              lengthOf(placeholder));
}

TextEdit numberedList(std::u16string_view text, TextRange s) {
    // "1. " takes 3 units and "list item" 9; both numbers must change with the literal.
    if (s.length == 0) return insertionSelecting(s, u"1. list item", 3, 9);
    TextRange lines = lineRange(text, s);
    return insertion(lines, prefixed(slice(text, lines), [](int32_t i) { return decimal(i) + u". "; }));
}

}  // namespace

TextRange lineRange(std::u16string_view text, TextRange selection) {
    return enclosingLines(text, selection, LineBreaks::line);
}

TextEdit wrapSelection(std::u16string_view text, TextRange selection, std::u16string_view prefix,
                       std::u16string_view suffix, std::u16string_view placeholder) {
    // Clamped here as well as in edit, because this function can be called directly; the slice and
    // the replaced range must describe the same units.
    TextRange s = clampedRange(selection, textLength(text));
    std::u16string_view t = slice(text, s);
    if (!t.empty()) return insertion(s, concat({prefix, t, suffix}));
    // For bold at location 5 this inserts "**bold text**" and selects {7, 9}, so typing replaces
    // the placeholder and keeps the markers.
    return insertionSelecting(s, concat({prefix, placeholder, suffix}), lengthOf(prefix), lengthOf(placeholder));
}

TextEdit prefixLines(std::u16string_view text, TextRange selection, std::u16string_view marker,
                     std::u16string_view placeholder) {
    TextRange s = clampedRange(selection, textLength(text));
    if (s.length == 0) return insertionSelecting(s, concat({marker, placeholder}), lengthOf(marker), lengthOf(placeholder));
    // Widened to whole lines, so a selection that starts in mid-line still gets its marker at the
    // line's start.
    TextRange lines = lineRange(text, s);
    return insertion(lines, prefixed(slice(text, lines), [marker](int32_t) { return std::u16string(marker); }));
}

TextEdit edit(Command command, std::u16string_view text, TextRange selection) {
    // The link, block, heading and list helpers and the fixed insertions below use this range as
    // it is, so it has to be clamped before the switch.
    TextRange s = clampedRange(selection, textLength(text));
    switch (command) {
        case Command::toggleBold:
            return wrapSelection(text, s, u"**", u"**", u"bold text");
        case Command::toggleItalic:
            return wrapSelection(text, s, u"*", u"*", u"italic text");
        case Command::toggleStrikethrough:
            return wrapSelection(text, s, u"~~", u"~~", u"strikethrough text");
        case Command::toggleInlineCode:
            return wrapSelection(text, s, u"`", u"`", u"code");
        case Command::toggleInlineMath:
            return wrapSelection(text, s, u"$", u"$", u"math");
        case Command::insertLink:
            return link(text, s, u"[", u"link text");
        case Command::insertImage:
            return link(text, s, u"![", u"alt text");
        case Command::insertHeading:
            return heading(text, s);
        case Command::toggleBulletList:
            return prefixLines(text, s, u"- ", u"list item");
        case Command::toggleTodoList:
            return prefixLines(text, s, u"- [ ] ", u"task");
        case Command::toggleBlockquote:
            return prefixLines(text, s, u"> ", u"quote");
        case Command::toggleNumberedList:
            return numberedList(text, s);
        case Command::insertCodeBlock:
            return block(text, s, u"```", u"code");
        case Command::insertMathBlock:
            return block(text, s, u"$$", u"math");
        case Command::insertHorizontalRule:
            // The blank line before the dashes matters: directly under a line of text, Markdown
            // reads "---" as a heading underline, not as a rule.
            return insertion(s, u"\n\n---\n\n");
        case Command::insertMarkdownTable:
            return insertion(s, u"| Column 1 | Column 2 | Column 3 |\n| --- | --- | --- |\n| Cell | Cell | Cell |");
        case Command::insertPageBreak:
            return insertion(s, u"\n\n<div class=\"page-break\"></div>\n\n");
    }
    // Each enumerator returns inside the switch, so only a value outside the enum gets here.
    return insertion(s, u"");
}

}  // namespace ombrel::editing::FormattingCommands
