// Where a line names a note outside a wiki-link: the one rule behind the index's unlinked mentions and the
// workspace's linking of a mention, so that every mention the index offers is one that linking finds.
//
// An occurrence is a plain substring of the line (it may lie inside a longer word) equal to the name under
// Unicode's full case folding, so "Straße" and "STRASSE" name each other, and it takes whole characters (code
// points) of the line. An occurrence that lies wholly inside a wiki-link as written (wikiLinkSpans) is passed
// over and the search goes on after it; one that only partly overlaps a link counts.
// UTF-16 text and positions; pure, safe on any thread.
#pragma once

#include <optional>
#include <string_view>

#include "core/parse/Regex.h"

namespace ombrel {

// The first occurrence of `name` in `line` outside every wiki-link; none for an empty name.
std::optional<MatchRange> firstUnlinkedMention(std::u16string_view name, std::u16string_view line);

}  // namespace ombrel
