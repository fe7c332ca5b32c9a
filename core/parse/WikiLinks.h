// Wiki-links in a text: one linear scanner that the note parser, the unlinked-mention rule and the editor's
// link detection all use. It gives exactly the matches, in text order and without overlap, of two expressions:
// - a wiki-link as written, valid or not: "\[\[[^\]]*\]\]" (two opening brackets, a run without "]", two
//   closing brackets);
// - a link the index stores: "\[\[([^\]\|#\^]+?)(?:#([^\]\|]+?))?(?:\|([^\]]+?))?\]\]" (a target without "|",
//   "#", "^" or "]", then an optional heading after "#" without "|", then an optional alias after "|").
// A "|" written escaped ("\|", as a table row must hold it) is the alias's bar all the same: the target or
// heading before it ends before the backslash, as the preview's parser reads it.
// An expression engine retries those from every "[[" to the end of the text, which costs quadratic time on a
// note of many "[[" without a closing pair; the scan costs linear time.
// Positions are UTF-16 offsets. Pure functions, safe on any thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/parse/Regex.h"

namespace ombrel {

struct WikiLink {
    MatchRange whole;   // from the opening to the closing brackets
    MatchRange target;  // capture group 1
    std::optional<MatchRange> heading;  // group 2, after "#"
    std::optional<MatchRange> alias;    // group 3, after "|"
};

// Every wiki-link as written: the matches of the first expression.
std::vector<MatchRange> wikiLinkSpans(std::u16string_view text);
// Every link the index stores: the matches of the second expression.
std::vector<WikiLink> wikiLinks(std::u16string_view text);

}  // namespace ombrel
