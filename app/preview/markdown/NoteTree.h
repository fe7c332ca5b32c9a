// The pass over cmark-gfm's finished tree that completes the note syntax: wiki-links and tags from the
// brackets and hashes the parse marked, callouts, [TOC] and "Table:" paragraphs, and code-block titles. It
// changes text nodes and the nodes the note syntax made, and hands whole blocks to the extension's renderer;
// it never touches code, raw HTML, link destinations or titles. Inside an image description, and inside an
// element that the note's own raw HTML opened (code, pre, script, style; for links also a, for tags also
// span), the note syntax stays the text it was written as.
#pragma once

#include "app/preview/markdown/NoteSyntax.h"

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ombrel::markdown {

struct NoteTreeSettings {
    // Wiki-links and tags as anchors with the app's link schemes (the preview), or as spans.
    bool interactiveLinks = false;
    // Off: everything the parse read as note syntax goes back to the text it was written as, which makes the
    // result comparable with cmark-gfm's own rendering of the same text.
    bool noteSyntax = true;
    int options = 0;  // cmark-gfm's options of the parse
    std::string_view
        body;  // the Markdown the tree was parsed from (code-fence titles are read from its lines)
};

// The nodes the pass makes, with their HTML; they must outlive the rendering of the tree.
using NotePayloads = std::deque<NoteNode>;

void completeNoteSyntax(cmark_node* document, cmark_mem* mem, const NoteTreeSettings& settings,
                        NotePayloads& payloads);

struct CalloutStyle {
    std::string icon;   // UTF-8
    std::string title;  // the title when the callout gives none
};
// Callout type (lower case) to its style; 15 types. Built on first use, then read-only.
const std::unordered_map<std::string, CalloutStyle>& calloutStyles();

// The title a fence line gives its code block: ```word title="name" at the very start of the line, with
// nothing but white space after it. None for a tilde fence, an indented fence, another info word or single
// quotes.
std::optional<std::string> codeFenceTitle(std::string_view line);

}  // namespace ombrel::markdown
