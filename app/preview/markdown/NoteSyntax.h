// The note's own syntax as a cmark-gfm syntax extension, so that it is read where cmark-gfm reads text and nowhere
// else: never inside code, raw HTML, autolinks, link destinations or titles, and never where a backslash escape
// or a character reference stands for the character.
//
// While cmark-gfm parses the inlines, the extension reads
//   ==mark==, ^sup^ and ~sub~   delimiter runs that open and close under CommonMark's flanking rules, as "~~" does;
//   $tex$ and $$tex$$           the TeX source as written (backslashes kept), like a code span;
//   :name:                      an emoji shortcode from the table;
//   #                           a hash that may start a tag, and "[" brackets cmark-gfm made (not escaped ones),
//                               which the tree pass (NoteTree.h) later turns into tags, wiki-links, callouts and
//                               the table of contents.
// Every node the note syntax adds is written by the extension's HTML renderer; cmark-gfm writes everything else.
#pragma once

#include <cmark-gfm-extension_api.h>

#include <string>

namespace ombrel::markdown {

struct NoteNodeTypes {
    // Inline, made while parsing.
    cmark_node_type mark, superscript, subscript;  // containers
    cmark_node_type mathInline, mathBlock;         // hold one text node, the TeX source
    cmark_node_type emoji;                         // user data: the shortcode's table entry
    cmark_node_type hash, bracket, imageBracket;   // "#", "[" and "![" as written, until the tree pass decides
    // Made by the tree pass; their HTML is a NotePayload in the user data.
    cmark_node_type wikiLink, tag;                 // inline
    cmark_node_type calloutTitle, codeTitle;       // blocks
};
// Registered once per process (cmark-gfm hands out node types for good).
const NoteNodeTypes& noteNodeTypes();

// The extension; attach it before cmark-gfm's own, so that it sees single tildes before strikethrough does.
cmark_syntax_extension* noteSyntaxExtension();

// What the extension's renderer writes for a node made by the tree pass, or for one of cmark-gfm's nodes that
// the pass hands to the extension (a callout's block quote, a callout's first paragraph, a [TOC] paragraph, a
// caption paragraph): `open` on entering (after a line break when `block` and the output does not end with one),
// the children as cmark-gfm writes them, then `close`.
struct NotePayload {
    std::string open, close;
    bool block = false;
};

// Marks the finishing step (StructurePasses.h) acts on. They begin with the byte 0xFF, which no UTF-8 text holds,
// so no note can spell one; the renderer hands cmark-gfm only valid UTF-8.
inline constexpr char kTocStart[] = "\xFFT";          // a [TOC] paragraph from here ...
inline constexpr char kTocEnd[] = "\xFFt";            // ... to here
inline constexpr char kCaptionStart[] = "\xFF" "C";   // a caption for the table that follows, from here ...
inline constexpr char kCaptionEnd[] = "\xFF" "c";     // ... to here
inline constexpr char kJoinNextLine[] = "\xFFN";      // drop this mark and the line feed after it

}  // namespace ombrel::markdown
