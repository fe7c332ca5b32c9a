#include "app/preview/markdown/NoteSyntax.h"

#include "app/preview/markdown/EmojiShortcodes.h"
#include "core/parse/MarkdownSyntax.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm/chunk.h>
#include <cmark-gfm/houdini.h>
#include <cmark-gfm/node.h>
#include <cmark-gfm/parser.h>
#include <cmark-gfm/render.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <optional>
#include <string_view>

namespace ombrel::markdown {

namespace {

// The delimiter character single tildes are stacked under: strikethrough's "~~" runs are stacked under "~",
// and cmark-gfm hands every closer to the first extension that claims its character (strikethrough claims
// "~", so the extension sees tildes without claiming them).
constexpr unsigned char kSubscriptDelimiter = 0x1E;

// User data of the nodes the extension has looked at (and of its own nodes): the bracket search below stops
// there.
char seenTag;
void* seen() {
    return &seenTag;
}

std::string_view subjectOf(cmark_inline_parser* in) {
    const cmark_chunk* chunk = cmark_inline_parser_get_chunk(in);
    return {reinterpret_cast<const char*>(chunk->data), static_cast<std::size_t>(chunk->len)};
}

std::size_t runLength(std::string_view subject, std::size_t at, char c) {
    std::size_t n = 0;
    while (at + n < subject.size() && subject[at + n] == c) ++n;
    return n;
}

cmark_node* textNode(cmark_parser* parser, std::string_view literal) {
    cmark_node* node = cmark_node_new_with_mem(CMARK_NODE_TEXT, parser->mem);
    cmark_node_set_literal(node, std::string(literal).c_str());
    cmark_node_set_user_data(node, seen());
    return node;
}

// A leaf of the note syntax, with `literal` as its content.
cmark_node* noteLeaf(cmark_parser* parser, NoteKind kind, std::string_view literal = {}) {
    cmark_node* node = cmark_node_new_with_mem_and_ext(CMARK_NODE_CODE, parser->mem, noteSyntaxExtension());
    if (!literal.empty()) cmark_node_set_literal(node, std::string(literal).c_str());
    cmark_node_set_user_data(node, const_cast<NoteNode*>(&parsedNoteNode(kind)));
    return node;
}

// `node` made one of the note syntax's nodes of `kind` as `type`; false when its parent cannot hold that.
bool becomeNoteNode(cmark_node* node, cmark_node_type type, NoteKind kind) {
    if (!cmark_node_set_type(node, type)) return false;
    cmark_node_set_syntax_extension(node, noteSyntaxExtension());
    cmark_node_set_user_data(node, const_cast<NoteNode*>(&parsedNoteNode(kind)));
    return true;
}

// A "[" that cmark-gfm pushed as a link opener is a text node one column wide; an escaped "\[" spans two
// columns and a character reference more ("![", an image opener, spans two). Brackets become node types of
// their own, which survive the merging of text nodes at the end of the parse, so the tree pass knows which
// brackets were written as syntax. The search runs back from the newest inline to the first one already
// looked at, at every call of the extension: cmark-gfm calls it at the start of every run of plain text, so a
// bracket is looked at before the text after it.
void markBrackets(cmark_node* parent) {
    for (cmark_node* node = cmark_node_last_child(parent); node && !cmark_node_get_user_data(node);
         node = cmark_node_previous(node)) {
        cmark_node_set_user_data(node, seen());
        if (cmark_node_get_type(node) != CMARK_NODE_TEXT) continue;
        // Read in place: cmark_node_get_literal would copy a text that is still a slice of the line, and the
        // footnote reference after a "[^" is read past the end of its text node, from the line.
        const std::string_view literal(reinterpret_cast<const char*>(node->as.literal.data),
                                       static_cast<std::size_t>(node->as.literal.len));
        const int width = cmark_node_get_end_column(node) - cmark_node_get_start_column(node) + 1;
        if (literal == "[" && width == 1) {
            becomeNoteNode(node, CMARK_NODE_CODE, NoteKind::Bracket);
        } else if (literal == "![" && width == 2) {
            becomeNoteNode(node, CMARK_NODE_CODE, NoteKind::ImageBracket);
        }
    }
}

// A run of `c` of `wanted` length is a delimiter when it flanks text; a run of another length is plain text,
// taken whole so that its tail is not read as a run of its own.
cmark_node* delimiterRun(cmark_parser* parser, cmark_inline_parser* in, char c, std::size_t wanted,
                         unsigned char stackedAs) {
    const std::string_view subject = subjectOf(in);
    const auto at = static_cast<std::size_t>(cmark_inline_parser_get_offset(in));
    const std::size_t n = runLength(subject, at, c);
    cmark_node* text = textNode(parser, subject.substr(at, n));
    if (n != wanted) {
        cmark_inline_parser_set_offset(in, static_cast<int>(at + n));
        return text;
    }
    int left = 0, right = 0, punctBefore = 0, punctAfter = 0;
    cmark_inline_parser_scan_delimiters(in, static_cast<int>(n), static_cast<unsigned char>(c), &left, &right,
                                        &punctBefore, &punctAfter);
    if (left || right) cmark_inline_parser_push_delimiter(in, stackedAs, left, right, text);
    return text;
}

// $tex$ and $$tex$$ as NoteMath reads them (the core's reading of the note finds the same math). Like a code
// span, math is read before the emphasis, links and HTML that its text would otherwise start, but a code span
// that begins inside it binds first. The searches keep their answers for the block whose text is being parsed,
// so openers that never close cost one pass over it.
struct MathReading {
    cmark_node* block = nullptr;
    std::string_view subject;
    std::optional<markdown_syntax::NoteMath<char>> math;
};
thread_local MathReading mathReading;

cmark_node* math(cmark_parser* parser, cmark_node* block, cmark_inline_parser* in) {
    const std::string_view s = subjectOf(in);
    if (mathReading.block != block || mathReading.subject.data() != s.data() ||
        mathReading.subject.size() != s.size() || !mathReading.math) {
        mathReading.block = block;
        mathReading.subject = s;
        mathReading.math.emplace(s);
    }
    const auto at = static_cast<std::size_t>(cmark_inline_parser_get_offset(in));
    int32_t runEnd = 0;
    const int32_t end = mathReading.math->endAt(static_cast<int32_t>(at), runEnd);
    if (end < 0) {
        // A single "$" is left to cmark-gfm, which reads it with the text after it; a longer run is taken whole,
        // so that its tail opens nothing.
        if (runEnd == static_cast<int32_t>(at) + 1) return nullptr;
        cmark_inline_parser_set_offset(in, runEnd);
        return textNode(parser, s.substr(at, static_cast<std::size_t>(runEnd) - at));
    }
    const auto delimiter = static_cast<std::size_t>(runEnd) - at;
    cmark_inline_parser_set_offset(in, end);
    return noteLeaf(parser, delimiter == 1 ? NoteKind::MathInline : NoteKind::MathBlock,
                    mathTeX(s.substr(at + delimiter, static_cast<std::size_t>(end) - 2 * delimiter - at)));
}

bool isShortcodeCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-';
}

// :name: with a name from the table becomes the emoji. Another name between colons stays text, and its
// closing colon opens no shortcode (":nope:smile:" stays as written), though it is left to the autolink
// extension, which reads "see:https://x.org" from that colon back. A colon that starts no name is left to it
// as well.
struct ClosingColon {
    const unsigned char* subject = nullptr;
    int colon = -1;
};
thread_local ClosingColon closingColon;

cmark_node* emoji(cmark_parser* parser, cmark_inline_parser* in) {
    const std::string_view s = subjectOf(in);
    const int offset = cmark_inline_parser_get_offset(in);
    const auto* subject = cmark_inline_parser_get_chunk(in)->data;
    if (closingColon.subject == subject && closingColon.colon == offset) return nullptr;
    const auto at = static_cast<std::size_t>(offset);
    std::size_t end = at + 1;
    while (end < s.size() && isShortcodeCharacter(s[end])) ++end;
    if (end == at + 1 || end >= s.size() || s[end] != ':') return nullptr;
    const std::string_view name = s.substr(at + 1, end - at - 1);
    if (!emojiShortcodes().contains(std::string(name))) {
        closingColon = {subject, static_cast<int>(end)};
        return nullptr;
    }
    cmark_inline_parser_set_offset(in, static_cast<int>(end + 1));
    return noteLeaf(parser, NoteKind::Emoji, name);
}

// A "#" before a character that can be part of a tag name; whether it is a tag is decided once the inlines
// are complete, as emphasis can still end next to it.
cmark_node* hash(cmark_parser* parser, cmark_inline_parser* in) {
    const std::string_view s = subjectOf(in);
    const auto at = static_cast<std::size_t>(cmark_inline_parser_get_offset(in));
    if (at + 1 >= s.size()) return nullptr;
    const auto next = static_cast<unsigned char>(s[at + 1]);
    const bool nameCharacter = next >= 0x80 || (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ||
                               (next >= '0' && next <= '9') || next == '_' || next == '-' || next == '/';
    if (!nameCharacter) return nullptr;
    cmark_inline_parser_set_offset(in, static_cast<int>(at + 1));
    return noteLeaf(parser, NoteKind::Hash);
}

cmark_node* matchInline(cmark_syntax_extension*, cmark_parser* parser, cmark_node* parent, unsigned char c,
                        cmark_inline_parser* in) {
    markBrackets(parent);
    switch (c) {
        case '=':
            return delimiterRun(parser, in, '=', 2, '=');
        case '^': {
            // "[^" is a footnote reference, which cmark-gfm reads from the text node it makes itself.
            const auto at = cmark_inline_parser_get_offset(in);
            if (at > 0 && cmark_inline_parser_peek_at(in, at - 1) == '[') return nullptr;
            return delimiterRun(parser, in, '^', 1, '^');
        }
        case '~':
            // Runs of two or more belong to strikethrough.
            if (runLength(subjectOf(in), static_cast<std::size_t>(cmark_inline_parser_get_offset(in)), '~') !=
                1)
                return nullptr;
            return delimiterRun(parser, in, '~', 1, kSubscriptDelimiter);
        case '$':
            return math(parser, parent, in);
        case ':':
            return emoji(parser, in);
        case '#':
            return hash(parser, in);
        default:
            return nullptr;
    }
}

// Whether the inlines hold a line break, or, with `noSpace`, white space or a text node holding it. Marks,
// superscripts and subscripts among them were read when they were made (none holds a line break; superscripts and
// subscripts hold no white space) and are not read again: elements nested in each other are read once.
bool holdsBreakOrSpace(cmark_node* first, cmark_node* end, bool noSpace) {
    for (cmark_node* top = first; top && top != end; top = cmark_node_next(top)) {
        for (cmark_node* node = top; node;) {
            const cmark_node_type type = cmark_node_get_type(node);
            if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) return true;
            if (noSpace && type == CMARK_NODE_TEXT) {
                const char* literal = cmark_node_get_literal(node);
                const auto* p = reinterpret_cast<const uint8_t*>(literal);
                const auto length = static_cast<int32_t>(std::char_traits<char>::length(literal));
                for (int32_t i = 0; i < length;) {
                    UChar32 ch;
                    U8_NEXT(p, i, length, ch);
                    if (ch >= 0 && u_isUWhiteSpace(ch)) return true;
                }
            }
            const NoteNode* note = noteNodeOf(node);
            const bool read = note && (note->kind == NoteKind::Superscript || note->kind == NoteKind::Subscript ||
                                       (note->kind == NoteKind::Mark && !noSpace));
            node = nextInSubtree(node, top, !read);
        }
    }
    return false;
}

// A closer found its opener. The text between becomes the element's content, as with "~~", unless it breaks a
// line (none of the three spans lines) or, for superscript and subscript, holds white space; then both stay
// text and remain on the stack for other pairs.
delimiter* insertDelimited(cmark_syntax_extension*, cmark_parser*, cmark_inline_parser* in, delimiter* opener,
                           delimiter* closer) {
    delimiter* const after = closer->next;
    if (closer->delim_char != '=' && closer->delim_char != '^' && closer->delim_char != kSubscriptDelimiter)
        return after;
    const NoteKind kind = closer->delim_char == '='   ? NoteKind::Mark
                          : closer->delim_char == '^' ? NoteKind::Superscript
                                                      : NoteKind::Subscript;
    cmark_node* open = opener->inl_text;
    cmark_node* close = closer->inl_text;
    if (holdsBreakOrSpace(cmark_node_next(open), close, kind != NoteKind::Mark)) return after;
    if (!becomeNoteNode(open, CMARK_NODE_EMPH, kind)) return after;
    for (cmark_node* node = cmark_node_next(open); node && node != close;) {
        cmark_node* next = cmark_node_next(node);
        cmark_node_append_child(open, node);
        node = next;
    }
    cmark_node_free(close);
    for (delimiter* d = closer; d && d != opener;) {
        delimiter* previous = d->previous;
        cmark_inline_parser_remove_delimiter(in, d);
        d = previous;
    }
    cmark_inline_parser_remove_delimiter(in, opener);
    return after;
}

void put(cmark_strbuf* html, std::string_view text) {
    cmark_strbuf_put(html, reinterpret_cast<const unsigned char*>(text.data()),
                     static_cast<bufsize_t>(text.size()));
}

// Text for HTML, escaped as cmark-gfm escapes text.
void putEscaped(cmark_strbuf* html, std::string_view text) {
    houdini_escape_html0(html, reinterpret_cast<const uint8_t*>(text.data()),
                         static_cast<bufsize_t>(text.size()), 0);
}

void renderHTML(cmark_syntax_extension*, cmark_html_renderer* renderer, cmark_node* node,
                cmark_event_type event, int) {
    cmark_strbuf* html = renderer->html;
    const NoteNode* note = noteNodeOf(node);
    if (!note) return;
    const bool entering = event == CMARK_EVENT_ENTER;
    const auto pair = [&](std::string_view open, std::string_view close) {
        put(html, entering ? open : close);
    };
    const auto literal = [&] { return std::string_view(cmark_node_get_literal(node)); };
    switch (note->kind) {
        case NoteKind::Mark:
            pair("<mark>", "</mark>");
            return;
        case NoteKind::Superscript:
            pair("<sup>", "</sup>");
            return;
        case NoteKind::Subscript:
            pair("<sub>", "</sub>");
            return;
        case NoteKind::Hash:
            put(html, "#");
            return;
        case NoteKind::Bracket:
            put(html, "[");
            return;
        case NoteKind::ImageBracket:
            put(html, "![");
            return;
        case NoteKind::Emoji:
            put(html, emojiShortcodes().at(std::string(literal())));
            return;
        case NoteKind::MathInline:
        case NoteKind::MathBlock: {
            const bool inlineMath = note->kind == NoteKind::MathInline;
            // A block formula stands inside its paragraph: a span the page shows as a block, since a div there
            // would be HTML a browser has to repair (it ends the paragraph before it).
            put(html, inlineMath ? "<span class=\"math-inline\">" : "<span class=\"math-block\">");
            putEscaped(html, literal());
            put(html, "</span>");
            return;
        }
        default:
            if (!entering) {
                put(html, note->payload.close);
                return;
            }
            if (note->payload.block && html->size > 0 && html->ptr[html->size - 1] != '\n')
                cmark_strbuf_putc(html, '\n');
            put(html, note->payload.open);
    }
}

const char* typeString(cmark_syntax_extension*, cmark_node* node) {
    return cmark_node_get_type(node) == noteBlockType() ? "note_block" : "<unknown>";
}

bool isBlockType(cmark_node_type type) {
    return (type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK;
}
bool isInlineType(cmark_node_type type) {
    return (type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_INLINE;
}

// Blocks of the note syntax hold nothing but a callout's title; a block quote handed over holds blocks (its
// title among them); the rest hold inlines.
int canContain(cmark_syntax_extension*, cmark_node* node, cmark_node_type child) {
    const cmark_node_type type = cmark_node_get_type(node);
    if (type == CMARK_NODE_BLOCK_QUOTE) return isBlockType(child) && child != CMARK_NODE_ITEM;
    if (type == noteBlockType()) return isNoteNode(node, NoteKind::CalloutTitle) && isInlineType(child);
    return isInlineType(child);
}

}  // namespace

std::string mathTeX(std::string_view raw) {
    cmark_strbuf tex;
    cmark_strbuf_init(cmark_get_default_mem_allocator(), &tex, static_cast<bufsize_t>(raw.size()));
    const auto* p = reinterpret_cast<const uint8_t*>(raw.data());
    const auto size = static_cast<bufsize_t>(raw.size());
    for (bufsize_t i = 0; i < size;) {
        const char c = raw[static_cast<std::size_t>(i)];
        if (c == '\\' && i + 1 < size && cmark_ispunct(raw[static_cast<std::size_t>(i) + 1])) {
            cmark_strbuf_putc(&tex, raw[static_cast<std::size_t>(i) + 1]);
            i += 2;
        } else if (c == '&') {
            const bufsize_t length = houdini_unescape_ent(&tex, p + i + 1, size - i - 1);
            if (length == 0) cmark_strbuf_putc(&tex, '&');
            i += 1 + length;
        } else if (c == '\r') {
            cmark_strbuf_putc(&tex, '\n');
            i += i + 1 < size && raw[static_cast<std::size_t>(i) + 1] == '\n' ? 2 : 1;
        } else {
            cmark_strbuf_putc(&tex, c);
            ++i;
        }
    }
    std::string text(reinterpret_cast<const char*>(tex.ptr), static_cast<std::size_t>(tex.size));
    cmark_strbuf_free(&tex);
    return text;
}

const NoteNode& parsedNoteNode(NoteKind kind) {
    static const NoteNode nodes[] = {
        {NoteKind::Mark, {}},       {NoteKind::Superscript, {}}, {NoteKind::Subscript, {}},
        {NoteKind::MathInline, {}}, {NoteKind::MathBlock, {}},   {NoteKind::Emoji, {}},
        {NoteKind::Hash, {}},       {NoteKind::Bracket, {}},     {NoteKind::ImageBracket, {}}};
    return nodes[static_cast<std::size_t>(kind)];
}

const NoteNode* noteNodeOf(cmark_node* node) {
    if (cmark_node_get_syntax_extension(node) != noteSyntaxExtension()) return nullptr;
    return static_cast<const NoteNode*>(cmark_node_get_user_data(node));
}

cmark_node_type noteBlockType() {
    static const cmark_node_type type = cmark_syntax_extension_add_node(0);
    return type;
}

void beginNoteParse() {
    closingColon = {};
    mathReading = {};
}

cmark_syntax_extension* noteSyntaxExtension() {
    static cmark_syntax_extension* const extension = [] {
        noteBlockType();
        cmark_syntax_extension* ext = cmark_syntax_extension_new("ombrel-note");
        cmark_syntax_extension_set_match_inline_func(ext, matchInline);
        cmark_syntax_extension_set_inline_from_delim_func(ext, insertDelimited);
        cmark_syntax_extension_set_html_render_func(ext, renderHTML);
        cmark_syntax_extension_set_get_type_string_func(ext, typeString);
        cmark_syntax_extension_set_can_contain_func(ext, canContain);
        cmark_llist* characters = nullptr;
        cmark_mem* mem = cmark_get_default_mem_allocator();
        for (unsigned char c : {static_cast<unsigned char>('='), static_cast<unsigned char>('^'),
                                static_cast<unsigned char>('$'), static_cast<unsigned char>(':'),
                                static_cast<unsigned char>('#'), kSubscriptDelimiter})
            characters =
                cmark_llist_append(mem, characters, reinterpret_cast<void*>(static_cast<std::size_t>(c)));
        cmark_syntax_extension_set_special_inline_chars(ext, characters);
        return ext;
    }();
    return extension;
}

}  // namespace ombrel::markdown
