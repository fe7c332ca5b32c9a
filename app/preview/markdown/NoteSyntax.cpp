#include "app/preview/markdown/NoteSyntax.h"

#include "app/preview/markdown/EmojiShortcodes.h"

#include <cmark-gfm/chunk.h>
#include <cmark-gfm/houdini.h>
#include <cmark-gfm/parser.h>
#include <cmark-gfm/render.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string_view>

namespace ombrel::markdown {

namespace {

// The delimiter character single tildes are stacked under: strikethrough's "~~" runs are stacked under "~", and
// cmark-gfm hands every closer to the first extension that claims its character.
constexpr unsigned char kSubscriptDelimiter = 0x1E;

// User data of the nodes the extension has looked at (and of its own nodes): the bracket search below stops there.
char seenTag;
void* seen() { return &seenTag; }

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

cmark_node* noteNode(cmark_parser* parser, cmark_node_type type, void* userData = seen()) {
    cmark_node* node = cmark_node_new_with_mem_and_ext(type, parser->mem, noteSyntaxExtension());
    cmark_node_set_user_data(node, userData);
    return node;
}

// A "[" that cmark-gfm pushed as a link opener is a text node one column wide; an escaped "\[" spans two columns
// and a character reference more ("![", an image opener, spans two). Brackets become node types of their own,
// which survive the merging of text nodes at the end of the parse, so the tree pass knows which brackets were
// written as syntax. The search runs back from
// the newest inline to the first one already looked at, at every call of the extension: cmark-gfm calls it at the
// start of every run of plain text, so a bracket is looked at before the text after it.
void markBrackets(cmark_node* parent) {
    const NoteNodeTypes& types = noteNodeTypes();
    for (cmark_node* node = cmark_node_last_child(parent); node && !cmark_node_get_user_data(node);
         node = cmark_node_previous(node)) {
        cmark_node_set_user_data(node, seen());
        if (cmark_node_get_type(node) != CMARK_NODE_TEXT) continue;
        const std::string_view literal = cmark_node_get_literal(node);
        const int width = cmark_node_get_end_column(node) - cmark_node_get_start_column(node) + 1;
        const cmark_node_type type = literal == "[" && width == 1    ? types.bracket
                                     : literal == "![" && width == 2 ? types.imageBracket
                                                                     : CMARK_NODE_NONE;
        if (type != CMARK_NODE_NONE && cmark_node_set_type(node, type))
            cmark_node_set_syntax_extension(node, noteSyntaxExtension());
    }
}

// A run of `c` of `wanted` length is a delimiter when it flanks text; a run of another length is plain text, taken
// whole so that its tail is not read as a run of its own.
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

bool isSpaceOrLineEnd(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The TeX source with its line ends as line feeds.
std::string texSource(std::string_view raw) {
    std::string tex;
    tex.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\r') {
            tex += raw[i];
        } else if (i + 1 >= raw.size() || raw[i + 1] != '\n') {
            tex += '\n';
        }
    }
    return tex;
}

cmark_node* mathNode(cmark_parser* parser, cmark_node_type type, std::string_view raw) {
    cmark_node* math = noteNode(parser, type);
    cmark_node* source = cmark_node_new_with_mem(CMARK_NODE_TEXT, parser->mem);
    cmark_node_set_literal(source, texSource(raw).c_str());
    cmark_node_append_child(math, source);
    return math;
}

// $tex$: a non-space after the opening "$", and a closing "$" with a non-space before it and no digit after it, on
// the same line, so that prices stay text; "$" after a backslash opens nothing. $$tex$$ may span lines. Inside,
// a backslash keeps the character after it from closing.
cmark_node* math(cmark_parser* parser, cmark_inline_parser* in) {
    const std::string_view s = subjectOf(in);
    const auto at = static_cast<std::size_t>(cmark_inline_parser_get_offset(in));
    const std::size_t n = runLength(s, at, '$');
    const auto literal = [&](std::size_t length) {
        cmark_inline_parser_set_offset(in, static_cast<int>(at + length));
        return textNode(parser, s.substr(at, length));
    };
    if (n == 1) {
        if ((at > 0 && s[at - 1] == '\\') || at + 1 >= s.size() || isSpaceOrLineEnd(s[at + 1])) return literal(1);
        for (std::size_t j = at + 1; j < s.size(); ++j) {
            const char c = s[j];
            if (c == '\n' || c == '\r') break;
            if (c == '\\') {
                ++j;
                continue;
            }
            if (c != '$') continue;
            const char before = s[j - 1];
            const bool digitAfter = j + 1 < s.size() && s[j + 1] >= '0' && s[j + 1] <= '9';
            if (before == ' ' || before == '\t' || before == '$' || digitAfter) continue;
            cmark_inline_parser_set_offset(in, static_cast<int>(j + 1));
            return mathNode(parser, noteNodeTypes().mathInline, s.substr(at + 1, j - at - 1));
        }
        return literal(1);
    }
    if (n == 2) {
        for (std::size_t j = at + 3; j + 1 < s.size(); ++j) {
            if (s[j] == '\\') {
                ++j;
                continue;
            }
            if (s[j] != '$' || s[j + 1] != '$') continue;
            cmark_inline_parser_set_offset(in, static_cast<int>(j + 2));
            return mathNode(parser, noteNodeTypes().mathBlock, s.substr(at + 2, j - at - 2));
        }
    }
    return literal(n);
}

bool isShortcodeCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-';
}

// :name: with a name from the table becomes the emoji; another name between colons is taken as text, so that its
// closing colon opens nothing (":nope:smile:" stays as written). A colon that starts no name is left to the
// autolink extension.
cmark_node* emoji(cmark_parser* parser, cmark_inline_parser* in) {
    const std::string_view s = subjectOf(in);
    const auto at = static_cast<std::size_t>(cmark_inline_parser_get_offset(in));
    std::size_t end = at + 1;
    while (end < s.size() && isShortcodeCharacter(s[end])) ++end;
    if (end == at + 1 || end >= s.size() || s[end] != ':') return nullptr;
    cmark_inline_parser_set_offset(in, static_cast<int>(end + 1));
    const auto& table = emojiShortcodes();
    const auto found = table.find(std::string(s.substr(at + 1, end - at - 1)));
    if (found == table.end()) return textNode(parser, s.substr(at, end + 1 - at));
    return noteNode(parser, noteNodeTypes().emoji, const_cast<std::pair<const std::string, std::string>*>(&*found));
}

// A "#" before a character that can be part of a tag name; whether it is a tag is decided once the inlines are
// complete, as emphasis can still end next to it.
cmark_node* hash(cmark_parser* parser, cmark_inline_parser* in) {
    const std::string_view s = subjectOf(in);
    const auto at = static_cast<std::size_t>(cmark_inline_parser_get_offset(in));
    if (at + 1 >= s.size()) return nullptr;
    const auto next = static_cast<unsigned char>(s[at + 1]);
    const bool nameCharacter = next >= 0x80 || (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ||
                               (next >= '0' && next <= '9') || next == '_' || next == '-' || next == '/';
    if (!nameCharacter) return nullptr;
    cmark_inline_parser_set_offset(in, static_cast<int>(at + 1));
    return noteNode(parser, noteNodeTypes().hash);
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
        if (runLength(subjectOf(in), static_cast<std::size_t>(cmark_inline_parser_get_offset(in)), '~') != 1)
            return nullptr;
        return delimiterRun(parser, in, '~', 1, kSubscriptDelimiter);
    case '$':
        return math(parser, in);
    case ':':
        return emoji(parser, in);
    case '#':
        return hash(parser, in);
    default:
        return nullptr;
    }
}

// Whether the inlines hold a line break, or, with `noSpace`, white space or a text node holding it.
bool holdsBreakOrSpace(cmark_node* first, cmark_node* end, bool noSpace) {
    for (cmark_node* node = first; node && node != end; node = cmark_node_next(node)) {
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
        if (holdsBreakOrSpace(cmark_node_first_child(node), nullptr, noSpace)) return true;
    }
    return false;
}

// A closer found its opener. The text between becomes the element's content, as with "~~", unless it breaks a
// line (none of the three spans lines) or, for superscript and subscript, holds white space; then both stay
// text and remain on the stack for other pairs.
delimiter* insertDelimited(cmark_syntax_extension* self, cmark_parser*, cmark_inline_parser* in, delimiter* opener,
                           delimiter* closer) {
    delimiter* const after = closer->next;
    const NoteNodeTypes& types = noteNodeTypes();
    const cmark_node_type type = closer->delim_char == '=' ? types.mark
                                 : closer->delim_char == '^' ? types.superscript
                                                             : types.subscript;
    cmark_node* open = opener->inl_text;
    cmark_node* close = closer->inl_text;
    if (holdsBreakOrSpace(cmark_node_next(open), close, type != types.mark)) return after;
    if (!cmark_node_set_type(open, type)) return after;
    cmark_node_set_syntax_extension(open, self);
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
    cmark_strbuf_put(html, reinterpret_cast<const unsigned char*>(text.data()), static_cast<bufsize_t>(text.size()));
}

void renderHTML(cmark_syntax_extension*, cmark_html_renderer* renderer, cmark_node* node, cmark_event_type event,
                int) {
    cmark_strbuf* html = renderer->html;
    const bool entering = event == CMARK_EVENT_ENTER;
    const NoteNodeTypes& types = noteNodeTypes();
    const cmark_node_type type = cmark_node_get_type(node);
    const auto pair = [&](std::string_view open, std::string_view close) { put(html, entering ? open : close); };
    if (type == types.mark) {
        pair("<mark>", "</mark>");
    } else if (type == types.superscript) {
        pair("<sup>", "</sup>");
    } else if (type == types.subscript) {
        pair("<sub>", "</sub>");
    } else if (type == types.mathInline) {
        pair("<span class=\"math-inline\">", "</span>");
    } else if (type == types.mathBlock) {
        pair("<div class=\"math-block\">", "</div>");
    } else if (type == types.emoji) {
        if (entering)
            put(html, static_cast<const std::pair<const std::string, std::string>*>(cmark_node_get_user_data(node))->second);
    } else if (type == types.hash) {
        if (entering) put(html, "#");
    } else if (type == types.bracket) {
        if (entering) put(html, "[");
    } else if (type == types.imageBracket) {
        if (entering) put(html, "![");
    } else if (const auto* payload = static_cast<const NotePayload*>(cmark_node_get_user_data(node))) {
        if (!entering) {
            put(html, payload->close);
            return;
        }
        if (payload->block && html->size > 0 && html->ptr[html->size - 1] != '\n') cmark_strbuf_putc(html, '\n');
        put(html, payload->open);
    }
}

const char* typeString(cmark_syntax_extension*, cmark_node* node) {
    const NoteNodeTypes& types = noteNodeTypes();
    const cmark_node_type type = cmark_node_get_type(node);
    if (type == types.mark) return "mark";
    if (type == types.superscript) return "superscript";
    if (type == types.subscript) return "subscript";
    if (type == types.mathInline) return "math_inline";
    if (type == types.mathBlock) return "math_block";
    if (type == types.emoji) return "emoji";
    if (type == types.hash) return "hash";
    if (type == types.bracket) return "bracket";
    if (type == types.imageBracket) return "image_bracket";
    if (type == types.wikiLink) return "wiki_link";
    if (type == types.tag) return "tag";
    if (type == types.calloutTitle) return "callout_title";
    if (type == types.codeTitle) return "code_title";
    return "<unknown>";
}

bool isBlockType(cmark_node_type type) { return (type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK; }
bool isInlineType(cmark_node_type type) { return (type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_INLINE; }

int canContain(cmark_syntax_extension*, cmark_node* node, cmark_node_type child) {
    const NoteNodeTypes& types = noteNodeTypes();
    const cmark_node_type type = cmark_node_get_type(node);
    if (type == CMARK_NODE_BLOCK_QUOTE) return isBlockType(child) && child != CMARK_NODE_ITEM;
    const bool holdsInlines = type == CMARK_NODE_PARAGRAPH || type == types.mark || type == types.superscript ||
                              type == types.subscript || type == types.mathInline || type == types.mathBlock ||
                              type == types.wikiLink || type == types.calloutTitle;
    return holdsInlines && isInlineType(child);
}

}  // namespace

const NoteNodeTypes& noteNodeTypes() {
    static const NoteNodeTypes types = {
        cmark_syntax_extension_add_node(1), cmark_syntax_extension_add_node(1), cmark_syntax_extension_add_node(1),
        cmark_syntax_extension_add_node(1), cmark_syntax_extension_add_node(1), cmark_syntax_extension_add_node(1),
        cmark_syntax_extension_add_node(1), cmark_syntax_extension_add_node(1), cmark_syntax_extension_add_node(1),
        cmark_syntax_extension_add_node(1), cmark_syntax_extension_add_node(1), cmark_syntax_extension_add_node(0),
        cmark_syntax_extension_add_node(0),
    };
    return types;
}

cmark_syntax_extension* noteSyntaxExtension() {
    static cmark_syntax_extension* const extension = [] {
        noteNodeTypes();
        cmark_syntax_extension* ext = cmark_syntax_extension_new("ombrel-note");
        cmark_syntax_extension_set_match_inline_func(ext, matchInline);
        cmark_syntax_extension_set_inline_from_delim_func(ext, insertDelimited);
        cmark_syntax_extension_set_html_render_func(ext, renderHTML);
        cmark_syntax_extension_set_get_type_string_func(ext, typeString);
        cmark_syntax_extension_set_can_contain_func(ext, canContain);
        cmark_llist* characters = nullptr;
        cmark_mem* mem = cmark_get_default_mem_allocator();
        for (unsigned char c : {static_cast<unsigned char>('='), static_cast<unsigned char>('^'),
                                static_cast<unsigned char>('~'), static_cast<unsigned char>('$'),
                                static_cast<unsigned char>(':'), static_cast<unsigned char>('#'), kSubscriptDelimiter})
            characters = cmark_llist_append(mem, characters, reinterpret_cast<void*>(static_cast<std::size_t>(c)));
        cmark_syntax_extension_set_special_inline_chars(ext, characters);
        return ext;
    }();
    return extension;
}

}  // namespace ombrel::markdown
