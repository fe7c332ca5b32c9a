// The entries to cmark-gfm: CommonMark with the GitHub extensions autolink, strikethrough, table, tagfilter
// and tasklist, rendered to HTML in one call; and the same parse with the note syntax read along
// (NoteSyntax.h).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

extern "C" {

// `length` UTF-8 bytes of Markdown in; a NUL-terminated UTF-8 HTML buffer out, which the caller releases with
// free(), or null when the extensions or the parser are unavailable. Any thread; calls take turns, as the
// parser's memory comes from the library's one arena, which is reset after each render.
char* markdownToHTMLWithExtensions(const char* text, std::size_t length, int options);
}

struct cmark_parser;

namespace ombrel::markdown {

struct NoteTreeSettings;

// Attaches to a new parser what every parse above has: with `noteSyntax` the note syntax (NoteSyntax.h), then
// the five extensions, the table bounded as the core reads tables too (a line of more than kMostPipesInATableLine
// "|" is no part of a table, and a table ends once its short rows were given more than kMostAddedCellsPerWrittenCell
// empty cells for every cell written in it).
// False, attaching nothing, when the extensions are unavailable.
bool attachSyntaxExtensions(cmark_parser* parser, bool noteSyntax);

// The body (valid UTF-8) parsed with the five extensions and the note syntax, the tree completed
// (NoteTree.h) and rendered, with the marks for the finishing step (StructurePasses.h) still in it; none when
// the extensions or the parser are unavailable, or when `stopped`, asked between the steps, said true. Any thread;
// calls take turns with the entry above.
std::optional<std::string> renderNoteHTML(std::string_view body, int options, const NoteTreeSettings& settings,
                                          const std::function<bool()>& stopped = {});

}  // namespace ombrel::markdown
