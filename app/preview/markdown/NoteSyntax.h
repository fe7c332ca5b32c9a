// The note's own syntax as a cmark-gfm syntax extension, so that it is read where cmark-gfm reads text and
// nowhere else: never inside code, raw HTML, autolinks, link destinations or titles, and never where a
// backslash escape or a character reference stands for the character.
//
// While cmark-gfm parses the inlines, the extension reads
//   ==mark==, ^sup^ and ~sub~   delimiter runs that open and close under CommonMark's flanking rules, as "~~"
//   does; $tex$ and $$tex$$           the TeX source as written (backslashes kept), like a code span; :name:
//   an emoji shortcode from the table; #                           a hash that may start a tag, and "["
//   brackets cmark-gfm made (not escaped ones),
//                               which the tree pass (NoteTree.h) later turns into tags, wiki-links, callouts
//                               and the table of contents.
// Every node the note syntax adds is written by the extension's HTML renderer; cmark-gfm writes everything
// else.
#pragma once

#include <cmark-gfm-extension_api.h>

#include <string>
#include <string_view>

namespace ombrel::markdown {

// What the extension's renderer writes for a node made by the tree pass, or for one of cmark-gfm's nodes that
// the pass hands to the extension (a callout's block quote, a callout's first paragraph, a [TOC] paragraph, a
// caption paragraph): `open` on entering (after a line break when `block` and the output does not end with
// one), the children as cmark-gfm writes them, then `close`.
struct NotePayload {
    std::string open, close;
    bool block = false;
};

enum class NoteKind {
    // Made while parsing. Marks, superscripts and subscripts hold inlines; math holds its TeX and an emoji
    // its
    // shortcode name as the literal; hashes and brackets stand for the characters until the tree pass
    // decides.
    Mark,
    Superscript,
    Subscript,
    MathInline,
    MathBlock,
    Emoji,
    Hash,
    Bracket,
    ImageBracket,
    // Made by the tree pass, written from their payload: a wiki-link (holding its alias, if any), a tag, a
    // callout's title and a code block's title (blocks), and one of cmark-gfm's own nodes handed over.
    WikiLink,
    Tag,
    CalloutTitle,
    CodeTitle,
    HandedOver,
};

struct NoteNode {
    NoteKind kind;
    NotePayload payload;
};

// Math's TeX as the extension gives it, from the text written between its dollars: backslash escapes and
// character references resolved as the rest of the paragraph reads text (so that "\\{" gives TeX's "\{", as
// the preview has always read it), line ends as line feeds.
std::string mathTeX(std::string_view raw);

// The extension; attach it before cmark-gfm's own, so that it sees single tildes before strikethrough does.
cmark_syntax_extension* noteSyntaxExtension();
// Forgets what the last parse on this thread left behind; call before each parse with the extension.
void beginNoteParse();

// The note syntax's node behind `node`, or null for every other node. Its inline nodes are of cmark-gfm's
// types "emph" (those that hold inlines) and "code" (the others), which a table cell also accepts; the
// extension, not the type, decides how they are written.
const NoteNode* noteNodeOf(cmark_node* node);
inline bool isNoteNode(cmark_node* node, NoteKind kind) {
    const NoteNode* note = noteNodeOf(node);
    return note && note->kind == kind;
}
// The node after `node` in document order within the subtree of `root` (`root` first, then its descendants),
// or null past its last; with `descend` false, `node`'s own children are passed over. A walk of any depth in
// constant space: a note decides how deep its tree is.
inline cmark_node* nextInSubtree(cmark_node* node, cmark_node* root, bool descend = true) {
    if (descend)
        if (cmark_node* child = cmark_node_first_child(node)) return child;
    for (; node != root; node = cmark_node_parent(node))
        if (cmark_node* next = cmark_node_next(node)) return next;
    return nullptr;
}

// The node type of the note syntax's blocks (callout and code titles).
cmark_node_type noteBlockType();
// The node describing a kind made while parsing (no payload).
const NoteNode& parsedNoteNode(NoteKind kind);

// Marks the finishing step (StructurePasses.h) acts on. They begin with the byte 0xFF, which no UTF-8 text
// holds, so no note can spell one; the renderer hands cmark-gfm only valid UTF-8.
inline constexpr char kTocStart[] = "\xFFT";  // a [TOC] paragraph from here ...
inline constexpr char kTocEnd[] = "\xFFt";    // ... to here
inline constexpr char kCaptionStart[] =
    "\xFF"
    "C";  // a caption for the table that follows, from here ...
inline constexpr char kCaptionEnd[] =
    "\xFF"
    "c";                                          // ... to here
inline constexpr char kJoinNextLine[] = "\xFFN";  // drop this mark and the line feed after it

}  // namespace ombrel::markdown
