// Fuzzy matching of a short query against a note name: does the query occur in the name as a subsequence,
// ignoring case, and how well does it fit. The quick switcher and the wiki-link completion rank names with it,
// so both lists order names alike. Positions count user-perceived characters (extended grapheme clusters).
//
// `fuzzyMatch(query, target)` states the scoring plainly and is the reference. Over many names per keystroke it
// is far too slow (it segments, lower-cases and normalises both texts on every call), so callers prepare each
// name once (`PreparedName`), prepare the query once per keystroke (`PreparedQuery`) and match the two by
// comparing integers, with the same scores and ranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/editing/GraphemeRanges.h"

namespace ombrel::match {

using editing::GraphemeRange;

struct FuzzyMatchResult {
    int64_t score = 0;  // never negative
    // Half-open grapheme ranges into the target as passed in, ascending; adjacent matched graphemes share one
    // range. A matched grapheme that lies beyond the target's own graphemes (lower-casing can change their
    // number) has no range.
    std::vector<GraphemeRange> ranges;
    friend bool operator==(const FuzzyMatchResult&, const FuzzyMatchResult&) = default;
};

// No match, or the score and matched ranges of the leftmost greedy alignment of `query` in `target` (UTF-8).
// Every scored match counts as a hit, a score of 0 included. Pure, safe on any thread.
std::optional<FuzzyMatchResult> fuzzyMatch(std::string_view query, std::string_view target);

// Interns grapheme keys (the NFD form of a lower-cased grapheme) to 32-bit ids, so prepared names and queries
// compare graphemes as integers; equal ids mean canonically equivalent graphemes. A single ASCII character is
// its own id. Names and the queries matched against them must be prepared with the same table. Safe to use
// from several threads at once.
class GraphemeKeys {
public:
    // The id of `nfd`, added when new.
    uint32_t intern(std::u16string_view nfd);
    // Ids handed out beyond the ASCII ones.
    std::size_t size() const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>{}(s); }
    };
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::u16string, uint32_t, Hash, std::equal_to<>> ids_;
};

// A name ready for matching: made once per name (per snapshot of names), safe to make on a worker thread.
class PreparedName {
public:
    PreparedName(std::string_view name, GraphemeKeys& keys);

    // Graphemes of the name as passed in.
    int32_t graphemeCount() const { return originalCount_; }

private:
    friend class Matcher;
    enum Flag : uint8_t { separatorBefore = 1, upperCase = 2 };

    // Names without bytes of 0x80 or above (and without CR LF, the one ASCII pair that forms one grapheme):
    // the lower-cased name, one byte per grapheme, each byte its own id. Otherwise empty, and `keys_` holds
    // one id per grapheme of the lower-cased name.
    std::string ascii_;
    std::vector<uint32_t> keys_;
    // Per grapheme of the lower-cased name: whether the grapheme before it is a separator, and whether the
    // grapheme of the name as passed in at the same position is upper case.
    std::vector<uint8_t> flags_;
    uint64_t mask_ = 0;  // which of 64 classes of ids occur in the name
    int32_t originalCount_ = 0;
    bool isAscii_ = false;
};

// A query ready for matching against names prepared with the same key table.
class PreparedQuery {
public:
    PreparedQuery(std::string_view query, GraphemeKeys& keys);

    // True when the lower-cased query has no graphemes: it matches every name with score 0 and no ranges.
    bool isEmpty() const { return keys_.empty(); }

private:
    friend class Matcher;
    std::vector<uint32_t> keys_;  // one id per grapheme of the lower-cased query
    std::string ascii_;           // the same ids as bytes when all are ASCII, else empty
    uint64_t mask_ = 0;           // which of 64 classes of ids occur in the query
    int32_t originalCount_ = 0;   // graphemes of the query as passed in
};

// The same answer as `fuzzyMatch` with the texts the two were prepared from.
std::optional<FuzzyMatchResult> fuzzyMatch(const PreparedQuery& query, const PreparedName& name);

struct RankedMatch {
    std::size_t index = 0;  // position in the list of names
    FuzzyMatchResult match;
    friend bool operator==(const RankedMatch&, const RankedMatch&) = default;
};

// The best `limit` matches among `names`, by score descending and, at equal scores, by position: the first
// `limit` rows of a stable sort of every match by score. Ranges are computed for those rows only.
std::vector<RankedMatch> bestMatches(const PreparedQuery& query, std::span<const PreparedName> names,
                                     std::size_t limit);

}  // namespace ombrel::match
