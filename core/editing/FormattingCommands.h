// The Markdown formatting commands of the editor, as pure edits: each command reads the text and the selection and
// returns one replacement, which the editor applies as one undoable edit. The commands only add syntax: despite
// "toggle" in their names none removes markers (bold twice nests); the heading command alone cycles levels.
// Positions and lengths count UTF-16 code units; a selection outside the text is clamped to it first. Pure
// functions, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/editing/TextRange.h"

namespace ombrel::editing::FormattingCommands {

enum class Command : uint8_t {
    toggleBold,
    toggleItalic,
    insertLink,
    insertHeading,
    toggleStrikethrough,
    insertImage,
    toggleBulletList,
    toggleNumberedList,
    toggleTodoList,
    toggleBlockquote,
    insertHorizontalRule,
    insertMarkdownTable,
    toggleInlineCode,
    insertCodeBlock,
    toggleInlineMath,
    insertMathBlock,
    insertPageBreak,
};
constexpr int kCommandCount = 17;

// Replace `range` by `replacement`, then select `selectionAfter` (a caret when its length is 0).
struct TextEdit {
    TextRange range;
    std::u16string replacement;
    TextRange selectionAfter;
    friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

TextEdit edit(Command command, std::u16string_view text, TextRange selection);

// prefix + selected text + suffix, the caret after it; with nothing selected prefix + placeholder + suffix with the
// placeholder selected.
TextEdit wrapSelection(std::u16string_view text, TextRange selection, std::u16string_view prefix,
                       std::u16string_view suffix, std::u16string_view placeholder);

// `marker` before every non-empty line of the selected lines (empty lines stay empty, a final line feed
// survives), the caret after them; with nothing selected marker + placeholder at the caret, the placeholder
// selected.
TextEdit prefixLines(std::u16string_view text, TextRange selection, std::u16string_view marker,
                     std::u16string_view placeholder);

// From the start of the first selected line to the end of the last, its line break included (a line feed, a
// carriage return, CR LF, U+0085, U+2028 or U+2029); for an empty selection the caret's line.
TextRange lineRange(std::u16string_view text, TextRange selection);

}  // namespace ombrel::editing::FormattingCommands
