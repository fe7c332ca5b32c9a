// How the wiki-link completion list ranks note names: the names of one collection are prepared once, then each
// query is ranked against them. Ranges are grapheme clusters of the name, as the name matcher counts them. Main
// thread only.
#pragma once

#include "core/editing/GraphemeRanges.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ombrel {

class CompletionRanker {
public:
    struct Ranked {
        std::size_t index = 0;  // into the prepared names
        int64_t score = 0;
        std::vector<editing::GraphemeRange> ranges;
    };

    virtual ~CompletionRanker() = default;
    // Takes a new collection of names (UTF-8), replacing the one before.
    virtual void prepare(const std::vector<std::string>& names) = 0;
    // The best `limit` names holding the query's characters in order, best first; equal scores keep the names'
    // order. A non-empty query.
    virtual std::vector<Ranked> rank(const QString& query, std::size_t limit) const = 0;

    // The app's ranker: the shared fuzzy name matcher, so the completion list and the quick switcher agree.
    static std::unique_ptr<CompletionRanker> makeFuzzy();
};

}  // namespace ombrel
