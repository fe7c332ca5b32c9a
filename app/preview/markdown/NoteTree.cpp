#include "app/preview/markdown/NoteTree.h"

#include "app/preview/markdown/HtmlScanner.h"
#include "app/preview/markdown/PassSupport.h"
#include "core/sys/PercentEncoding.h"
#include "core/sys/Text.h"

#include <cmark-gfm/node.h>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <unordered_set>
#include <vector>

namespace ombrel::markdown {

const std::unordered_map<std::string, CalloutStyle>& calloutStyles() {
    static const std::unordered_map<std::string, CalloutStyle> styles = {
        {"note", {"\u2139\uFE0F", "Note"}},     {"tip", {"\u2600\uFE0F", "Tip"}},
        {"important", {"\u2757", "Important"}}, {"warning", {"\u26A0\uFE0F", "Warning"}},
        {"caution", {"\u26D4", "Caution"}},     {"abstract", {"\U0001F4CB", "Abstract"}},
        {"todo", {"\u2611\uFE0F", "Todo"}},     {"example", {"\U0001F4DD", "Example"}},
        {"quote", {"\u275D", "Quote"}},         {"bug", {"\U0001F41B", "Bug"}},
        {"danger", {"\u26A1", "Danger"}},       {"failure", {"\u2717", "Failure"}},
        {"success", {"\u2713", "Success"}},     {"question", {"?", "Question"}},
        {"info", {"\u2139\uFE0F", "Info"}},
    };
    return styles;
}

std::optional<std::string> codeFenceTitle(std::string_view line) {
    static const Regex titled(R"re(^(`{3,})(\w+)\s+title="([^"]+)"\s*$)re");
    if (!line.starts_with("```") || line.find("title=\"") == std::string_view::npos) return std::nullopt;
    const UnicodeString text = fromUtf8(line);
    try {
        PassMatcher m(titled, text);
        if (!m.lookingAt(0)) return std::nullopt;
        return toUtf8(m.group(3));
    } catch (const PassFailed&) {
        return std::nullopt;
    }
}

namespace {

// A node's text, read in place with the length kept beside it (measuring it on every character read made a
// long text cost time with the square of its length).
std::string_view literalOf(cmark_node* node) {
    const cmark_chunk* chunk = nullptr;
    switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
        case CMARK_NODE_HTML_INLINE:
        case CMARK_NODE_HTML_BLOCK:
        case CMARK_NODE_FOOTNOTE_REFERENCE:
            chunk = &node->as.literal;
            break;
        case CMARK_NODE_CODE_BLOCK:
            chunk = &node->as.code.literal;
            break;
        default:
            return {};
    }
    return {reinterpret_cast<const char*>(chunk->data), static_cast<std::size_t>(chunk->len)};
}

void setLiteral(cmark_node* node, std::string_view literal) {
    cmark_node_set_literal(node, std::string(literal).c_str());
}

bool isBreak(cmark_node* node) {
    const cmark_node_type type = cmark_node_get_type(node);
    return type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK;
}

bool isInlineNode(cmark_node* node) {
    return (cmark_node_get_type(node) & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_INLINE;
}

// Text for HTML, escaped as cmark-gfm escapes text.
void appendHTMLText(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
}

// A link target, heading or tag name in an href: percent-encoded, then "&" written for the attribute.
void appendHref(std::string& out, std::string_view text, std::string_view keptPunctuation) {
    for (char c : sys::percentEncodePath(text, keptPunctuation)) {
        if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
}

// `text` without the white space (tabs and space separators) at its start, or at its end.
std::string_view trimmedStart(std::string_view text) {
    const std::string_view trimmed = text::trimWhitespace(text);
    return trimmed.empty() ? trimmed : text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}
std::string_view trimmedEnd(std::string_view text) {
    const std::string_view trimmed = text::trimWhitespace(text);
    return trimmed.empty()
               ? trimmed
               : text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// The inlines without white space at their start and end, where those are text.
void trimEdges(cmark_node* parent) {
    cmark_node* first = cmark_node_first_child(parent);
    if (first && cmark_node_get_type(first) == CMARK_NODE_TEXT)
        setLiteral(first, std::string(trimmedStart(literalOf(first))));
    cmark_node* last = cmark_node_last_child(parent);
    if (last && cmark_node_get_type(last) == CMARK_NODE_TEXT)
        setLiteral(last, std::string(trimmedEnd(literalOf(last))));
}

std::string sourcePosition(cmark_node* node, int options) {
    if (!(options & CMARK_OPT_SOURCEPOS)) return {};
    return " data-sourcepos=\"" + std::to_string(cmark_node_get_start_line(node)) + ":" +
           std::to_string(cmark_node_get_start_column(node)) + "-" +
           std::to_string(cmark_node_get_end_line(node)) + ":" +
           std::to_string(cmark_node_get_end_column(node)) + "\"";
}

// What ICU's "\s" matches: tab, line feed, form feed, carriage return and the separators.
bool isSpace(UChar32 c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0;
}

UChar32 lastCodePoint(std::string_view text) {
    if (text.empty()) return U_SENTINEL;
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    auto i = static_cast<int32_t>(text.size());
    UChar32 c;
    U8_PREV(p, 0, i, c);
    return c;
}

// Letters, digits, "_", "-" and "/" make a tag name.
bool isTagNameCharacter(UChar32 c) {
    return c == '_' || c == '-' || c == '/' ||
           (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0);
}

// Elements that the note's raw HTML opened and has not closed yet, and a comment it opened: the note syntax
// stays text inside them. A comment left open in an HTML block holds, for the browser, everything up to the
// next "-->" of raw HTML, Markdown that follows included.
struct RawElements {
    bool a = false, code = false, pre = false, script = false, style = false, span = false, comment = false;

    bool shieldCode() const { return code || pre || script || style || comment; }
    bool shieldLinks() const { return shieldCode() || a; }
    bool shieldTags() const { return shieldLinks() || span; }

    void read(std::string_view html) {
        if (comment) {
            std::size_t end = std::string_view::npos;
            for (std::string_view closer : {"-->", "--!>"})
                if (const std::size_t at = html.find(closer); at != std::string_view::npos)
                    end = std::min(end, at + closer.size());
            if (end == std::string_view::npos) return;
            html.remove_prefix(end);
            comment = false;
        }
        HtmlScanner scanner(html);
        HtmlToken token;
        while (scanner.next(token)) {
            if (token.kind == HtmlToken::Kind::Comment) comment = token.unterminated;
            if (token.kind != HtmlToken::Kind::StartTag && token.kind != HtmlToken::Kind::EndTag) continue;
            // A start tag opens even when written "<code/>": only void elements close themselves.
            const bool open = token.kind == HtmlToken::Kind::StartTag;
            for (auto [name, flag] : {std::pair{"a", &a},
                                      {"code", &code},
                                      {"pre", &pre},
                                      {"script", &script},
                                      {"style", &style},
                                      {"span", &span}})
                if (sameName(token.name, name)) *flag = open;
        }
    }
};

// Whether raw HTML opens or closes an element the note syntax stays out of.
bool opensOrClosesShield(std::string_view html) {
    HtmlScanner scanner(html);
    HtmlToken token;
    while (scanner.next(token)) {
        if (token.kind != HtmlToken::Kind::StartTag && token.kind != HtmlToken::Kind::EndTag) continue;
        for (std::string_view name : {"code", "pre", "script", "style"})
            if (sameName(token.name, name)) return true;
    }
    return false;
}

// The inline elements of a block whose inlines hold raw HTML that opens or closes an element the note syntax stays
// out of: an element of the note syntax around it would end inside that element, or begin there. Read once per
// block, from each such piece of raw HTML up through its ancestors (each marked once), as marks nested in marks
// would otherwise read their inlines again at every level.
class RawShields {
  public:
    bool inside(cmark_node* element, cmark_node* block) {
        if (block != block_) {
            block_ = block;
            holders_.clear();
            for (cmark_node* node = cmark_node_first_child(block); node; node = nextInSubtree(node, block)) {
                if (cmark_node_get_type(node) != CMARK_NODE_HTML_INLINE || !opensOrClosesShield(literalOf(node)))
                    continue;
                for (cmark_node* up = cmark_node_parent(node); up && up != block && holders_.insert(up).second;
                     up = cmark_node_parent(up)) {
                }
            }
        }
        return holders_.contains(element);
    }

  private:
    cmark_node* block_ = nullptr;
    std::unordered_set<cmark_node*> holders_;
};

// A place in a run of inline siblings: a byte of a text node, or a whole other node.
struct Cursor {
    cmark_node* node = nullptr;
    std::size_t offset = 0;
};

enum class At { Character, Break, Element, End };

// Every "[[" before `until` (the end of the siblings when null) opens no wiki-link. A link must close with "]]" at
// the first "]" after its brackets, with nothing but text and the elements an alias may hold before it: when a
// scan meets what no link may cross (a line break, the end, another element), or a first "]" that no second
// one follows, every "[[" between that scan's start and there fails the same way. Remembering that reads a line
// of openers that never close once.
struct NoWikiLinkBefore {
    bool active = false;
    cmark_node* until = nullptr;
};

class NotePass {
  public:
    NotePass(cmark_mem* mem, const NoteTreeSettings& settings, NotePayloads& payloads)
        : mem_(mem), settings_(settings), payloads_(payloads) {}

    void blocks(cmark_node* document);

  private:
    bool keepSyntax() const { return settings_.noteSyntax && !reverting_; }

    void inlines(cmark_node* block);
    cmark_node* wikiLink(cmark_node* open, NoWikiLinkBefore& failed);
    cmark_node* tag(cmark_node* hash);
    void callout(cmark_node* quote);
    void paragraphRole(cmark_node* paragraph);
    void codeTitle(cmark_node* code);

    // Text and node helpers.
    cmark_node* text(std::string_view literal) const;
    cmark_node* replaceWithText(cmark_node* node, std::string_view literal) const;
    cmark_node* unwrap(cmark_node* node, std::string_view delimiter) const;
    void revertLeaf(cmark_node* node) const;
    cmark_node* noteNode(cmark_node_type type, NoteKind kind, NotePayload payload);
    void handOver(cmark_node* node, NotePayload payload);
    cmark_node* splitBefore(const Cursor& at) const;
    At at(const Cursor& c, char& ch) const;
    void advance(Cursor& c) const;
    void skipEmpty(Cursor& c) const;
    bool plainText(Cursor& c, char& ch, std::string& text, std::string_view ends, std::string_view refused) const;
    bool aliasElement(cmark_node* node) const;
    std::string_view bodyLine(int line);

    cmark_mem* mem_;
    const NoteTreeSettings& settings_;
    NotePayloads& payloads_;
    RawElements raw_;
    RawShields rawShields_;
    bool reverting_ = false;
    std::vector<std::size_t> lineStarts_;
};

cmark_node* NotePass::text(std::string_view literal) const {
    cmark_node* node = cmark_node_new_with_mem(CMARK_NODE_TEXT, mem_);
    setLiteral(node, literal);
    return node;
}

cmark_node* NotePass::replaceWithText(cmark_node* node, std::string_view literal) const {
    cmark_node* replacement = text(literal);
    cmark_node_insert_before(node, replacement);
    cmark_node_free(node);
    return replacement;
}

// The element's delimiters back as text around its children; gives the opening delimiter.
cmark_node* NotePass::unwrap(cmark_node* node, std::string_view delimiter) const {
    cmark_node* opening = text(delimiter);
    cmark_node_insert_before(node, opening);
    while (cmark_node* child = cmark_node_first_child(node)) cmark_node_insert_before(node, child);
    cmark_node_insert_before(node, text(delimiter));
    cmark_node_free(node);
    return opening;
}

void NotePass::revertLeaf(cmark_node* node) const {
    const NoteKind kind = noteNodeOf(node)->kind;
    const std::string_view delimiter = kind == NoteKind::Emoji       ? ":"
                                       : kind == NoteKind::MathBlock ? "$$"
                                                                     : "$";
    const std::string source(literalOf(node));
    replaceWithText(node, std::string(delimiter) + source + std::string(delimiter));
}

cmark_node* NotePass::noteNode(cmark_node_type type, NoteKind kind, NotePayload payload) {
    cmark_node* node = cmark_node_new_with_mem_and_ext(type, mem_, noteSyntaxExtension());
    cmark_node_set_user_data(node, &payloads_.emplace_back(NoteNode{kind, std::move(payload)}));
    return node;
}

void NotePass::handOver(cmark_node* node, NotePayload payload) {
    cmark_node_set_syntax_extension(node, noteSyntaxExtension());
    cmark_node_set_user_data(node,
                             &payloads_.emplace_back(NoteNode{NoteKind::HandedOver, std::move(payload)}));
}

void NotePass::skipEmpty(Cursor& c) const {
    while (c.node && cmark_node_get_type(c.node) == CMARK_NODE_TEXT && c.offset >= literalOf(c.node).size()) {
        c.node = cmark_node_next(c.node);
        c.offset = 0;
    }
}

void NotePass::advance(Cursor& c) const {
    if (cmark_node_get_type(c.node) == CMARK_NODE_TEXT) {
        ++c.offset;
    } else {
        c.node = cmark_node_next(c.node);
        c.offset = 0;
    }
    skipEmpty(c);
}

At NotePass::at(const Cursor& c, char& ch) const {
    if (!c.node) return At::End;
    const cmark_node_type type = cmark_node_get_type(c.node);
    if (type == CMARK_NODE_TEXT) {
        ch = literalOf(c.node)[c.offset];
        return At::Character;
    }
    if (isNoteNode(c.node, NoteKind::Hash) || isNoteNode(c.node, NoteKind::Bracket)) {
        ch = isNoteNode(c.node, NoteKind::Hash) ? '#' : '[';
        return At::Character;
    }
    if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) return At::Break;
    return At::Element;
}

// The node that begins at `at`, a text node split there when needed; null at the end of the siblings.
cmark_node* NotePass::splitBefore(const Cursor& at) const {
    if (!at.node || at.offset == 0) return at.node;
    const std::string literal(literalOf(at.node));
    cmark_node* tail = text(std::string_view(literal).substr(at.offset));
    setLiteral(at.node, std::string_view(literal).substr(0, at.offset));
    cmark_node_insert_after(at.node, tail);
    return tail;
}

// Plain text into `text` up to a character of `ends` (left in `ch`); false when it is empty, or when it meets
// another node, a line break or a character of `refused` first.
bool NotePass::plainText(Cursor& c, char& ch, std::string& text, std::string_view ends,
                         std::string_view refused) const {
    for (;;) {
        if (at(c, ch) != At::Character || refused.find(ch) != std::string_view::npos) return false;
        if (ends.find(ch) != std::string_view::npos) return !text.empty();
        text += ch;
        advance(c);
    }
}

// An element may stand in an alias when it holds no link of its own (an anchor in an anchor), no raw HTML
// (whose tags could end inside the link), no line break and no "]".
bool NotePass::aliasElement(cmark_node* element) const {
    for (cmark_node* node = element; node; node = nextInSubtree(node, element)) {
        const cmark_node_type type = cmark_node_get_type(node);
        if (type == CMARK_NODE_LINK || type == CMARK_NODE_HTML_INLINE || type == CMARK_NODE_FOOTNOTE_REFERENCE ||
            type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK)
            return false;
        if (type == CMARK_NODE_TEXT && literalOf(node).find(']') != std::string_view::npos) return false;
    }
    return true;
}

// [[target#heading|alias]] from a bracket followed by a second one. Target and heading are plain text (no "]",
// "|", and no "^" or "[" in the target); the alias may hold other inline elements. None of them spans a line,
// and neither the target nor an alias is only white space. The innermost pair of brackets starts the link, so
// extra brackets before it stay text. An embed, ![[target]], is the "!" and the link.
cmark_node* NotePass::wikiLink(cmark_node* open, NoWikiLinkBefore& failed) {
    if (failed.active) return nullptr;
    cmark_node* second = cmark_node_next(open);
    if (!second || !isNoteNode(second, NoteKind::Bracket)) return nullptr;
    // What no "[[" before the cursor can cross.
    const auto failsUntilHere = [&](const Cursor& c) {
        failed = {true, c.node};
        return nullptr;
    };
    Cursor c{cmark_node_next(second), 0};
    skipEmpty(c);
    char ch = 0;
    std::string target, heading, aliasText;
    bool hasHeading = false, hasAlias = false, aliasHoldsElement = false;
    Cursor aliasStart, aliasEnd;
    if (!plainText(c, ch, target, "]|#", "^[")) return nullptr;
    if (ch == '#') {
        hasHeading = true;
        advance(c);
        if (!plainText(c, ch, heading, "]|", "")) return at(c, ch) == At::Character ? nullptr : failsUntilHere(c);
    }
    if (ch == '|') {
        hasAlias = true;
        advance(c);
        aliasStart = c;
        for (;;) {
            const At kind = at(c, ch);
            if (kind == At::End || kind == At::Break) return failsUntilHere(c);
            if (kind == At::Element && !aliasElement(c.node)) return failsUntilHere(c);
            if (kind == At::Character && ch == ']') break;
            if (kind == At::Element) {
                aliasHoldsElement = true;
            } else {
                aliasText += ch;
            }
            advance(c);
        }
        if (!aliasHoldsElement && text::trimWhitespace(aliasText).empty()) return nullptr;
        aliasEnd = c;
    }
    const Cursor firstClosing = c;
    advance(c);
    if (at(c, ch) != At::Character || ch != ']') return failsUntilHere(firstClosing);
    advance(c);

    const std::string_view targetText = text::trimWhitespace(target);
    if (targetText.empty()) return nullptr;
    const std::string_view headingText = text::trimWhitespace(heading);
    NotePayload payload;
    if (settings_.interactiveLinks) {
        payload.open = "<a href=\"parvane://wiki/";
        appendHref(payload.open, targetText, kPathPunctuation);
        if (hasHeading) {
            payload.open += '#';
            appendHref(payload.open, headingText, kFragmentPunctuation);
        }
        payload.open += "\" class=\"wiki-link\">";
        payload.close = "</a>";
    } else {
        payload.open = "<span class=\"wiki-link\">";
        payload.close = "</span>";
    }
    if (!hasAlias) {
        appendHTMLText(payload.open, targetText);
        if (hasHeading) {
            payload.open += " > ";
            appendHTMLText(payload.open, headingText);
        }
    }

    // Cut from the end backwards, so that the earlier places stay where they were.
    cmark_node* after = splitBefore(c);
    cmark_node* aliasFirst = nullptr;
    cmark_node* aliasAfter = nullptr;
    if (hasAlias) {
        aliasAfter = splitBefore(aliasEnd);
        aliasFirst = splitBefore(aliasStart);
    }
    cmark_node* link = noteNode(CMARK_NODE_EMPH, NoteKind::WikiLink, std::move(payload));
    cmark_node_insert_before(open, link);
    if (isNoteNode(open, NoteKind::ImageBracket)) cmark_node_insert_before(link, text("!"));
    for (cmark_node* node = aliasFirst; node && node != aliasAfter;) {
        cmark_node* next = cmark_node_next(node);
        cmark_node_append_child(link, node);
        node = next;
    }
    for (cmark_node* node = open; node && node != after;) {
        cmark_node* next = cmark_node_next(node);
        cmark_node_free(node);
        node = next;
    }
    trimEdges(link);
    return link;
}

// #name where the note has white space or a line's start before the "#" (the index reads tags the same way);
// the name runs as far as letters, digits, "_", "-" and "/" go and needs a character that is not a digit. What
// ends an element (a link's ")", emphasis's "*", a code span's backtick, an autolink's address) or opens one
// ("**#x**") stands before the "#" in the note, so no tag starts there.
cmark_node* NotePass::tag(cmark_node* hash) {
    cmark_node* previous = cmark_node_previous(hash);
    while (previous && cmark_node_get_type(previous) == CMARK_NODE_TEXT && literalOf(previous).empty())
        previous = cmark_node_previous(previous);
    if (previous) {
        if (cmark_node_get_type(previous) == CMARK_NODE_TEXT) {
            if (!isSpace(lastCodePoint(literalOf(previous)))) return nullptr;
        } else if (!isBreak(previous)) {
            return nullptr;
        }
    } else if (isInlineNode(cmark_node_parent(hash))) {
        return nullptr;
    }
    cmark_node* rest = cmark_node_next(hash);
    if (!rest || cmark_node_get_type(rest) != CMARK_NODE_TEXT) return nullptr;
    const std::string_view literal = literalOf(rest);
    const auto* p = reinterpret_cast<const uint8_t*>(literal.data());
    const auto length = static_cast<int32_t>(literal.size());
    int32_t end = 0;
    bool notOnlyDigits = false;
    while (end < length) {
        int32_t next = end;
        UChar32 c;
        U8_NEXT(p, next, length, c);
        if (!isTagNameCharacter(c)) break;
        if ((U_GET_GC_MASK(c) & U_GC_N_MASK) == 0) notOnlyDigits = true;
        end = next;
    }
    if (!notOnlyDigits) return nullptr;
    const std::string_view name = literal.substr(0, static_cast<std::size_t>(end));
    NotePayload payload;
    if (settings_.interactiveLinks) {
        payload.open = "<a href=\"parvane://tag/";
        appendHref(payload.open, name, kPathPunctuation);
        payload.open += "\" class=\"md-tag\">#";
        appendHTMLText(payload.open, name);
        payload.open += "</a>";
    } else {
        payload.open = "<span class=\"md-tag\">#";
        appendHTMLText(payload.open, name);
        payload.open += "</span>";
    }
    cmark_node* node = noteNode(CMARK_NODE_CODE, NoteKind::Tag, std::move(payload));
    cmark_node_insert_before(hash, node);
    cmark_node_free(hash);
    if (static_cast<std::size_t>(end) == literal.size()) {
        cmark_node_free(rest);
    } else {
        setLiteral(rest, std::string(literal.substr(static_cast<std::size_t>(end))));
    }
    return node;
}

// The inlines of a block, depth first with the levels above kept in a list of their own (a note may nest elements
// as deep as it likes).
void NotePass::inlines(cmark_node* block) {
    struct Level {
        cmark_node* next;  // where the level goes on once the element's inlines are done
        bool inLink;
        NoWikiLinkBefore noWikiLink;
        bool reverting;
    };
    std::vector<Level> above;
    bool inLink = false;
    NoWikiLinkBefore noWikiLink;
    cmark_node* node = cmark_node_first_child(block);
    for (;;) {
        if (!node) {
            if (above.empty()) return;
            const Level& level = above.back();
            node = level.next;
            inLink = level.inLink;
            noWikiLink = level.noWikiLink;
            reverting_ = level.reverting;
            above.pop_back();
            continue;
        }
        if (noWikiLink.active && node == noWikiLink.until) noWikiLink = {};
        cmark_node* next = cmark_node_next(node);
        // The element's inlines next, then on with `next`.
        cmark_node* into = nullptr;
        bool intoLink = inLink;
        bool intoReverting = reverting_;
        const cmark_node_type type = cmark_node_get_type(node);
        const NoteNode* note = noteNodeOf(node);
        const std::optional<NoteKind> kind = note ? std::optional(note->kind) : std::nullopt;
        if (type == CMARK_NODE_HTML_INLINE) {
            if (!reverting_) raw_.read(literalOf(node));
        } else if (type == CMARK_NODE_IMAGE) {
            // An image's description is its alt text: the note syntax in it stays as written.
            into = node;
            intoLink = true;
            intoReverting = true;
        } else if (kind == NoteKind::Mark || kind == NoteKind::Superscript || kind == NoteKind::Subscript) {
            if (!keepSyntax() || raw_.shieldCode() || rawShields_.inside(node, block)) {
                next = unwrap(node, kind == NoteKind::Mark          ? "=="
                                    : kind == NoteKind::Superscript ? "^"
                                                                    : "~");
            } else {
                into = node;
            }
        } else if (kind == NoteKind::MathInline || kind == NoteKind::MathBlock || kind == NoteKind::Emoji) {
            if (!keepSyntax() || raw_.shieldCode()) revertLeaf(node);
        } else if (kind == NoteKind::Bracket || kind == NoteKind::ImageBracket) {
            if (!keepSyntax()) {
                replaceWithText(node, kind == NoteKind::Bracket ? "[" : "![");
            } else if (!inLink && !raw_.shieldLinks()) {
                if (cmark_node* link = wikiLink(node, noWikiLink)) {
                    into = link;
                    intoLink = true;
                    next = cmark_node_next(link);
                }
            }
        } else if (kind == NoteKind::Hash) {
            cmark_node* made = keepSyntax() && !inLink && !raw_.shieldTags() ? tag(node) : nullptr;
            if (made) {
                next = cmark_node_next(made);
            } else {
                replaceWithText(node, "#");
            }
        } else if (type == CMARK_NODE_LINK) {
            into = node;
            intoLink = true;
        } else if (cmark_node_first_child(node)) {
            into = node;
        }
        if (into) {
            above.push_back({next, inLink, noWikiLink, reverting_});
            inLink = intoLink;
            noWikiLink = {};
            reverting_ = intoReverting;
            next = cmark_node_first_child(into);
        }
        node = next;
    }
}

// The type with its first character (with the marks that belong to it) in upper case.
std::string capitalized(const UnicodeString& type) {
    if (type.isEmpty()) return {};
    int32_t end = type.moveIndex32(0, 1);
    while (end < type.length() && u_hasBinaryProperty(type.char32At(end), UCHAR_GRAPHEME_EXTEND))
        end = type.moveIndex32(end, 1);
    UnicodeString first(type, 0, end);
    first.toUpper(icu::Locale::getRoot());
    return toUtf8(first.append(type, end, type.length() - end));
}

// Whether the inlines hold more than white space.
bool holdsContent(cmark_node* parent) {
    for (cmark_node* node = cmark_node_first_child(parent); node; node = cmark_node_next(node)) {
        if (cmark_node_get_type(node) != CMARK_NODE_TEXT) return true;
        if (!text::trimWhitespaceAndNewlines(literalOf(node)).empty()) return true;
    }
    return false;
}

// A block quote whose first paragraph starts "[!type]" (the bracket as written): the rest of that line is the
// title, the rest of the paragraph and every block after it the content.
void NotePass::callout(cmark_node* quote) {
    static const Regex marker(R"re(^!(\w+)\](-?)[ \t]*)re");
    cmark_node* paragraph = cmark_node_first_child(quote);
    if (!paragraph || cmark_node_get_type(paragraph) != CMARK_NODE_PARAGRAPH) return;
    cmark_node* bracket = cmark_node_first_child(paragraph);
    if (!bracket || !isNoteNode(bracket, NoteKind::Bracket)) return;
    cmark_node* first = cmark_node_next(bracket);
    if (!first || cmark_node_get_type(first) != CMARK_NODE_TEXT || literalOf(first).empty() ||
        literalOf(first)[0] != '!')
        return;
    // The marker, read from the start of the text (the rest of the paragraph may follow it in the same node).
    const std::string_view literal = literalOf(first);
    const UnicodeString firstText = fromUtf8(literal.substr(0, std::min<std::size_t>(literal.size(), 1024)));
    UnicodeString typeText;
    bool folded = false;
    std::size_t markerBytes = 0;
    try {
        PassMatcher m(marker, firstText);
        if (!m.lookingAt(0)) return;
        typeText = m.group(1);
        folded = m.end(2) > m.start(2);
        markerBytes = toUtf8(UnicodeString(firstText, 0, m.end())).size();
    } catch (const PassFailed&) {
        return;
    }
    typeText.toLower(icu::Locale::getRoot());
    const std::string type = toUtf8(typeText);

    std::string icon = "\u2139\uFE0F", defaultTitle;
    if (const auto style = calloutStyles().find(type); style != calloutStyles().end()) {
        icon = style->second.icon;
        defaultTitle = style->second.title;
    } else {
        defaultTitle = capitalized(typeText);
    }

    // The title: what follows the marker on its line.
    setLiteral(first, std::string(literalOf(first).substr(markerBytes)));
    cmark_node_free(bracket);
    NotePayload titlePayload;
    titlePayload.open = folded ? "<summary class=\"callout-title\">" : "<div class=\"callout-title\">";
    titlePayload.open +=
        "<span class=\"callout-icon\">" + icon + "</span> <span class=\"callout-title-text\">";
    titlePayload.close = folded ? "</span></summary>" : "</span></div>";
    titlePayload.close += "<div class=\"callout-content\">";
    cmark_node* title = noteNode(noteBlockType(), NoteKind::CalloutTitle, std::move(titlePayload));
    cmark_node* node = cmark_node_first_child(paragraph);
    while (node && !isBreak(node)) {
        cmark_node* next = cmark_node_next(node);
        cmark_node_append_child(title, node);
        node = next;
    }
    if (node) cmark_node_free(node);  // the line break after the title
    trimEdges(title);
    if (!holdsContent(title)) {
        while (cmark_node* child = cmark_node_first_child(title)) cmark_node_free(child);
        cmark_node_append_child(title, text(defaultTitle));
    }

    // handOver makes the block quote the extension's before it takes the title block.
    NotePayload quotePayload;
    quotePayload.block = true;
    quotePayload.open = std::string(folded ? "<details" : "<div") + " class=\"callout callout-" + type +
                        "\"" + sourcePosition(quote, settings_.options) + ">";
    quotePayload.close = folded ? "</div></details>\n" : "</div></div>\n";
    handOver(quote, std::move(quotePayload));
    cmark_node_prepend_child(quote, title);

    // The rest of the first paragraph, without its own attributes, as the content's first paragraph.
    if (!holdsContent(paragraph)) {
        cmark_node_free(paragraph);
        static_cast<NoteNode*>(cmark_node_get_user_data(title))->payload.close += "\n";
        return;
    }
    trimEdges(paragraph);
    handOver(paragraph, NotePayload{"<p>", "</p>\n", false});
}

// Whether cmark-gfm writes the paragraph as a "p" element of its own: not in a tight list, and not the
// paragraph a footnote's link back is written into.
bool standsAlone(cmark_node* paragraph) {
    cmark_node* parent = cmark_node_parent(paragraph);
    if (!parent || cmark_node_get_type(parent) == CMARK_NODE_FOOTNOTE_DEFINITION) return false;
    cmark_node* list = cmark_node_parent(parent);
    return !(cmark_node_get_type(parent) == CMARK_NODE_ITEM && list && cmark_node_get_list_tight(list));
}

// A paragraph of just "[TOC]" (the bracket as written, any case) is marked for the table of contents; one
// that begins "Table:" right before a table becomes that table's caption.
void NotePass::paragraphRole(cmark_node* paragraph) {
    if (cmark_node_get_syntax_extension(paragraph) || !standsAlone(paragraph)) return;
    cmark_node* first = cmark_node_first_child(paragraph);
    if (isNoteNode(first, NoteKind::Bracket)) {
        cmark_node* rest = cmark_node_next(first);
        if (!rest || cmark_node_next(rest) || cmark_node_get_type(rest) != CMARK_NODE_TEXT) return;
        const std::string_view literal = literalOf(rest);
        if (literal.size() != 4 || !sameName(literal, "toc]")) return;
        handOver(paragraph, NotePayload{std::string(kTocStart) + "<p" +
                                            sourcePosition(paragraph, settings_.options) + ">",
                                        std::string("</p>") + kTocEnd + "\n", true});
        return;
    }
    cmark_node* table = cmark_node_next(paragraph);
    if (!table || std::string_view(cmark_node_get_type_string(table)) != "table" ||
        cmark_node_get_type(first) != CMARK_NODE_TEXT || !literalOf(first).starts_with("Table:"))
        return;
    // The caption is what follows "Table:" and the white space after it, line breaks included.
    setLiteral(first, std::string(literalOf(first).substr(6)));
    for (cmark_node* node = cmark_node_first_child(paragraph); node;) {
        cmark_node* next = cmark_node_next(node);
        if (cmark_node_get_type(node) == CMARK_NODE_SOFTBREAK) {
            cmark_node_free(node);
        } else if (cmark_node_get_type(node) == CMARK_NODE_TEXT) {
            const std::string_view literal = literalOf(node);
            const std::size_t start = literal.find_first_not_of(" \t\n\r\f\v");
            if (start != std::string_view::npos) {
                setLiteral(node, std::string(literal.substr(start)));
                break;
            }
            cmark_node_free(node);
        } else {
            break;
        }
        node = next;
    }
    handOver(paragraph, NotePayload{kCaptionStart, std::string(kCaptionEnd) + "\n", true});
}

std::string_view NotePass::bodyLine(int line) {
    const std::string_view body = settings_.body;
    if (lineStarts_.empty()) {
        lineStarts_.push_back(0);
        for (std::size_t i = body.find('\n'); i != std::string_view::npos; i = body.find('\n', i + 1))
            lineStarts_.push_back(i + 1);
    }
    if (line < 1 || static_cast<std::size_t>(line) > lineStarts_.size()) return {};
    const std::size_t start = lineStarts_[static_cast<std::size_t>(line - 1)];
    const std::size_t end = body.find('\n', start);
    return body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// A fenced block whose fence line, at the very start of its line, names a title gets the title before it.
void NotePass::codeTitle(cmark_node* code) {
    int length = 0, offset = 0;
    char character = 0;
    if (!cmark_node_get_fenced(code, &length, &offset, &character) || character != '`' ||
        cmark_node_get_start_column(code) != 1)
        return;
    const auto title = codeFenceTitle(bodyLine(cmark_node_get_start_line(code)));
    if (!title) return;
    NotePayload payload;
    payload.block = true;
    payload.open =
        "<div class=\"code-filename\">" + escaped(std::string_view(*title)) + "</div>" + kJoinNextLine + "\n";
    cmark_node_insert_before(code, noteNode(noteBlockType(), NoteKind::CodeTitle, std::move(payload)));
}

// The blocks in document order, a container's blocks before the container's own step, with the containers being
// read kept in a list of their own (a note may nest block quotes and lists as deep as it likes).
void NotePass::blocks(cmark_node* document) {
    struct Container {
        cmark_node* node;
        cmark_node* next;  // where its parent's blocks go on
    };
    std::vector<Container> open;
    cmark_node* node = cmark_node_first_child(document);
    for (;;) {
        if (!node) {
            if (open.empty()) return;
            const Container container = open.back();
            open.pop_back();
            if (settings_.noteSyntax && cmark_node_get_type(container.node) == CMARK_NODE_BLOCK_QUOTE)
                callout(container.node);
            node = container.next;
            continue;
        }
        cmark_node* next = cmark_node_next(node);
        const cmark_node_type type = cmark_node_get_type(node);
        cmark_node* first = cmark_node_first_child(node);
        if (type == CMARK_NODE_HTML_BLOCK) {
            raw_.read(literalOf(node));
        } else if (type == CMARK_NODE_CODE_BLOCK) {
            if (settings_.noteSyntax) codeTitle(node);
        } else if (first && isInlineNode(first)) {
            inlines(node);
            if (settings_.noteSyntax && type == CMARK_NODE_PARAGRAPH && cmark_node_first_child(node))
                paragraphRole(node);
        } else if (first) {
            open.push_back({node, next});
            next = first;
        }
        node = next;
    }
}

}  // namespace

void completeNoteSyntax(cmark_node* document, cmark_mem* mem, const NoteTreeSettings& settings,
                        NotePayloads& payloads) {
    NotePass(mem, settings, payloads).blocks(document);
}

}  // namespace ombrel::markdown
