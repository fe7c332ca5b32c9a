#include "app/preview/markdown/CMarkEntry.h"

#include "app/preview/markdown/NoteSyntax.h"
#include "app/preview/markdown/NoteTree.h"
#include "core/parse/MarkdownSyntax.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <cmark-gfm/node.h>
#include <cmark-gfm/syntax_extension.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace {

using ombrel::markdown_syntax::kMostPipesInATableLine;

// cmark-gfm's table extension (0.29.0.gfm.6) adds each cell of a row to a list it walks to the end for every
// cell, and writes each cell after counting the cells before it, for every line it tries as a row and for every
// line of the paragraph above a delimiter row: a line of n cells costs n * n steps (a row of 64,000 cells took a
// minute, 1 MB of rows of 999 cells three seconds). The parser uses the extension through a copy that refuses a
// line holding more than kMostPipesInATableLine "|" before the extension reads it: such a line stays text (it ends
// a table before it, and is a paragraph's line), and a paragraph holding one becomes no table's header. So a cell
// costs at most that many steps, and a note's tables are read in time linear in its length, while a table of 1,000
// columns stays a table. The core reads tables with the same bound (MarkdownStructure).
cmark_syntax_extension* libraryTable = nullptr;

std::size_t pipesIn(const unsigned char* text, std::size_t length) {
    std::size_t pipes = 0;
    for (std::size_t i = 0; i < length; ++i) pipes += text[i] == '|';
    return pipes;
}

bool tooManyPipes(cmark_parser* parser, const unsigned char* line, int length) {
    const int from = cmark_parser_get_first_nonspace(parser);
    return from < length &&
           pipesIn(line + from, static_cast<std::size_t>(length - from)) > kMostPipesInATableLine;
}

// The most "|" on one line of the paragraph being built, read as its lines come in: a paragraph's text only
// grows while it is open.
struct ParagraphPipes {
    cmark_node* paragraph = nullptr;
    int startLine = 0;
    std::size_t read = 0, onLine = 0, most = 0;
};
thread_local ParagraphPipes paragraphPipes;

std::size_t mostPipesOnALine(cmark_node* paragraph) {
    ParagraphPipes& p = paragraphPipes;
    if (p.paragraph != paragraph || p.startLine != paragraph->start_line ||
        p.read > static_cast<std::size_t>(paragraph->content.size))
        p = {paragraph, paragraph->start_line};
    for (; p.read < static_cast<std::size_t>(paragraph->content.size); ++p.read) {
        const unsigned char c = paragraph->content.ptr[p.read];
        if (c == '\n' || c == '\r') {
            p.onLine = 0;
        } else if (c == '|') {
            p.most = std::max(p.most, ++p.onLine);
        }
    }
    return p.most;
}

// Whether the line could be a delimiter row ("|", ":", "-" and white space, with a "-"): only then does the
// extension read the paragraph above it.
bool maybeDelimiterRow(cmark_parser* parser, const unsigned char* line, int length) {
    bool dash = false;
    for (int i = cmark_parser_get_first_nonspace(parser); i < length; ++i) {
        const unsigned char c = line[i];
        if (c == '-') {
            dash = true;
        } else if (c != '|' && c != ':' && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' &&
                   c != '\f') {
            return false;
        }
    }
    return dash;
}

// The extension gives a row with fewer cells than its table's header empty cells up to the header's, and writes
// each of them after counting the cells before it, so lines of one cell under a wide header made the page, and the
// time to write it, grow with the square of the note. A table ends once it was given more than
// kMostAddedCellsPerWrittenCell empty cells for every cell written in its lines (header and delimiter row
// included); the rows after that are a paragraph. The core reads tables with the same bound.
struct AddedCells {
    cmark_node* table = nullptr;
    int startLine = 0;
    std::size_t columns = 0, added = 0, written = 0;

    bool tooMany() const { return added > ombrel::markdown_syntax::kMostAddedCellsPerWrittenCell * written; }
};
thread_local AddedCells addedCells;

AddedCells& addedCellsOf(cmark_node* table) {
    AddedCells& a = addedCells;
    if (a.table != table || a.startLine != table->start_line) {
        std::size_t columns = 0;
        if (cmark_node* header = cmark_node_first_child(table))
            for (cmark_node* cell = cmark_node_first_child(header); cell; cell = cmark_node_next(cell)) ++columns;
        a = {table, table->start_line, columns, 0, 2 * columns};
    }
    return a;
}

bool isTable(cmark_syntax_extension* self, cmark_node* node) {
    return cmark_node_get_syntax_extension(node) == self &&
           std::string_view(cmark_node_get_type_string(node)) == "table";
}

// The cells the extension reads in a row's line.
std::size_t rowCells(cmark_parser* parser, const unsigned char* line, int length) {
    int end = length;
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
    const std::string_view text(reinterpret_cast<const char*>(line), static_cast<std::size_t>(end));
    const auto cells = ombrel::markdown_syntax::tableRowCells(text, cmark_parser_get_first_nonspace(parser), end);
    return cells ? cells->size() : 0;
}

int matchTableRow(cmark_syntax_extension* self, cmark_parser* parser, unsigned char* input, int len,
                  cmark_node* container) {
    if (tooManyPipes(parser, input, len)) return 0;
    if (isTable(self, container) && addedCellsOf(container).tooMany()) return 0;
    return libraryTable->last_block_matches(self, parser, input, len, container);
}

cmark_node* openTableBlock(cmark_syntax_extension* self, int indented, cmark_parser* parser,
                           cmark_node* container, unsigned char* input, int len) {
    if (cmark_node_get_type(container) == CMARK_NODE_PARAGRAPH) {
        // The container handed back unchanged is how the extension says "no table".
        if (maybeDelimiterRow(parser, input, len) &&
            (tooManyPipes(parser, input, len) || mostPipesOnALine(container) > kMostPipesInATableLine))
            return container;
        return libraryTable->try_opening_block(self, indented, parser, container, input, len);
    }
    if (tooManyPipes(parser, input, len)) return nullptr;
    if (!isTable(self, container))
        return libraryTable->try_opening_block(self, indented, parser, container, input, len);
    AddedCells& added = addedCellsOf(container);
    if (added.tooMany()) return nullptr;
    cmark_node* row = libraryTable->try_opening_block(self, indented, parser, container, input, len);
    if (row) {
        const std::size_t cells = rowCells(parser, input, len);
        added.added += added.columns - std::min(added.columns, cells);
        added.written += cells;
    }
    return row;
}

// The library's table extension with the bound above; made once, like the extensions themselves.
cmark_syntax_extension* boundedTable(cmark_syntax_extension* table) {
    libraryTable = table;
    cmark_syntax_extension* bounded = cmark_syntax_extension_new("table");
    char* const name = bounded->name;
    *bounded = *table;
    bounded->name = name;
    bounded->last_block_matches = matchTableRow;
    bounded->try_opening_block = openTableBlock;
    return bounded;
}

// The extensions are looked up once and stay registered for the life of the process: creating extension
// objects per render uses up the library's node types, and releasing the plug-ins leaves later renders
// without tables or strikethrough.
const std::array<cmark_syntax_extension*, 5>* syntaxExtensions() {
    static const auto extensions = []() -> std::optional<std::array<cmark_syntax_extension*, 5>> {
        cmark_gfm_core_extensions_ensure_registered();
        std::array<cmark_syntax_extension*, 5> found{};
        const char* names[] = {"autolink", "strikethrough", "table", "tagfilter", "tasklist"};
        for (std::size_t i = 0; i < found.size(); ++i) {
            found[i] = cmark_find_syntax_extension(names[i]);
            if (!found[i]) return std::nullopt;
        }
        found[2] = boundedTable(found[2]);
        return found;
    }();
    return extensions ? &*extensions : nullptr;
}

// The arena is one region for the whole process, without a lock of its own: the preview and the print pages
// render on a thread of their own while the copy commands render on another. The table of special characters the
// inline parser stops at is shared as well, and differs between the two entries.
std::mutex& arenaLock() {
    static std::mutex lock;
    return lock;
}

// How much of the text the parser is given at a time, between two questions whether the render should stop: the
// parse of the blocks, where the table extension does its work, follows the text as it comes in.
constexpr std::size_t kFedAtATime = 64 * 1024;

// Parses under the lock, hands the document to `render` and frees everything, arena included. Nothing when
// `stopped` (asked after each part of the text the parser is given) said true.
template <class Render>
auto withParsedDocument(const char* text, std::size_t length, int options, bool noteSyntax,
                        const std::function<bool()>& stopped, Render&& render)
    -> decltype(render(static_cast<cmark_parser*>(nullptr), static_cast<cmark_node*>(nullptr))) {
    const auto* extensions = syntaxExtensions();
    if (!extensions) return {};
    const std::lock_guard<std::mutex> lock(arenaLock());
    cmark_parser* parser = cmark_parser_new_with_mem(options, cmark_get_arena_mem_allocator());
    if (!parser) return {};
    ombrel::markdown::attachSyntaxExtensions(parser, noteSyntax);
    for (std::size_t fed = 0; fed < length;) {
        const std::size_t part = std::min(kFedAtATime, length - fed);
        cmark_parser_feed(parser, text + fed, part);
        fed += part;
        if (stopped && stopped()) {
            cmark_parser_free(parser);
            cmark_arena_reset();
            return {};
        }
    }
    cmark_node* document = cmark_parser_finish(parser);
    decltype(render(parser, document)) result{};
    if (document) {
        result = render(parser, document);
        cmark_node_free(document);
    }
    cmark_parser_free(parser);
    cmark_arena_reset();
    return result;
}

}  // namespace

extern "C" char* markdownToHTMLWithExtensions(const char* text, std::size_t length, int options) {
    return withParsedDocument(text, length, options, false, {}, [&](cmark_parser* parser, cmark_node* document) {
        return cmark_render_html_with_mem(document, options, cmark_parser_get_syntax_extensions(parser),
                                          cmark_get_default_mem_allocator());
    });
}

namespace ombrel::markdown {

bool attachSyntaxExtensions(cmark_parser* parser, bool noteSyntax) {
    const auto* extensions = syntaxExtensions();
    if (!extensions) return false;
    paragraphPipes = {};
    addedCells = {};
    // The note syntax comes first: it takes single tildes before strikethrough does.
    if (noteSyntax) {
        beginNoteParse();
        cmark_parser_attach_syntax_extension(parser, noteSyntaxExtension());
    }
    for (cmark_syntax_extension* extension : *extensions) cmark_parser_attach_syntax_extension(parser, extension);
    return true;
}

std::optional<std::string> renderNoteHTML(std::string_view body, int options, const NoteTreeSettings& settings,
                                          const std::function<bool()>& stopped) {
    const auto stop = [&] { return stopped && stopped(); };
    return withParsedDocument(
        body.data(), body.size(), options, true, stopped,
        [&](cmark_parser* parser, cmark_node* document) -> std::optional<std::string> {
            if (stop()) return std::nullopt;
            NotePayloads payloads;
            NoteTreeSettings tree = settings;
            tree.options = options;
            tree.body = body;
            completeNoteSyntax(document, cmark_get_arena_mem_allocator(), tree, payloads);
            if (stop()) return std::nullopt;
            char* html =
                cmark_render_html_with_mem(document, options, cmark_parser_get_syntax_extensions(parser),
                                           cmark_get_default_mem_allocator());
            if (!html) return std::nullopt;
            std::string text(html);
            std::free(html);
            return text;
        });
}

}  // namespace ombrel::markdown
