// What the keyword searches of a vault index return: plain values built per call, never stored.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/index/IndexedFile.h"

namespace ombrel {

// One hit of the flat search.
struct SearchResult {
    IndexedFile file;
    std::string snippet;  // matches wrapped in "<b>" and "</b>", cut text marked "…"; "" when the database gave none
    friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

// One matching line of a note.
struct MatchExcerpt {
    std::int64_t lineNumber = 0;  // 1-based, within the indexed text
    std::string contextLine;      // highlight markers removed, at most 200 characters (grapheme clusters)
    friend bool operator==(const MatchExcerpt&, const MatchExcerpt&) = default;
};

// One note found by the grouped search.
struct SearchFileGroup {
    // The rank of a note found by its file name only: after every real bm25 value.
    static constexpr double kNameOnlyRank = std::numeric_limits<double>::max();

    IndexedFile file;
    std::string vaultRootURL;  // the root of the index that found it, as the index was opened
    bool matchesFilename = false;
    double relevanceRank = kNameOnlyRank;  // bm25: negative, smaller is better
    std::vector<MatchExcerpt> excerpts;    // in line order, at most 5
    friend bool operator==(const SearchFileGroup&, const SearchFileGroup&) = default;
};

}  // namespace ombrel
