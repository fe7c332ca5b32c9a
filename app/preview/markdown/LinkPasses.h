// The passes that give a note's own linking syntax its HTML: wiki-links, inline tags and callouts. With
// interactive links (the preview) wiki-links and tags become anchors with the app's link schemes; without
// (export, print, copy) they become spans that only carry their class.
#pragma once

#include "app/preview/markdown/PassSupport.h"

#include <string>
#include <unordered_map>

namespace ombrel::markdown {

// [[target#heading|alias]]: an anchor to "parvane://wiki/target#heading" or a span, labelled with the alias,
// "target > heading" or the target. A link never spans a line break, and only its alias may hold tags. Code,
// links, scripts and styles are left alone.
UnicodeString renderWikiLinks(const UnicodeString& html, bool interactiveLinks);
// #name after white space, ">" or at a line start: an anchor to "parvane://tag/name" or a span. The name
// needs one character that is not a digit. Code, links, scripts, styles and spans are left alone.
UnicodeString renderTags(const UnicodeString& html, bool interactiveLinks);
// A block quote whose first paragraph starts "[!type]" becomes a callout: a div, or with "[!type]-" a
// closed details element, with the type's icon and a title.
UnicodeString renderCallouts(const UnicodeString& html);

struct CalloutStyle {
    std::string icon;   // UTF-8
    std::string title;  // the title when the callout gives none
};
// Callout type (lower case) to its style; 15 types. Built on first use, then read-only.
const std::unordered_map<std::string, CalloutStyle>& calloutStyles();

}  // namespace ombrel::markdown
