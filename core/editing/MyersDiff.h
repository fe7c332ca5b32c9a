// Line diff of two versions of a note, for the review of an edit proposal: which lines stay, which are removed
// and which are added. The greedy forward search of the O(ND) difference algorithm records a trace of frontiers;
// a backtrack over the trace gives the edit script. Pure functions; any thread may call them at once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::editing::MyersDiff {

// One line of the result, its text without the line feed.
struct Op {
    enum class Kind : uint8_t { equal, removed, added };
    Kind kind = Kind::equal;
    std::u16string text;  // for `equal` the old version's text

    static Op equal(std::u16string text) { return {Kind::equal, std::move(text)}; }
    static Op removed(std::u16string text) { return {Kind::removed, std::move(text)}; }
    static Op added(std::u16string text) { return {Kind::added, std::move(text)}; }
    friend bool operator==(const Op&, const Op&) = default;
};

// The frontier as it stood before pass d: the furthest x reached on each diagonal k = x - y. Only the diagonals
// pass d reads are kept (those of parity d - 1 within -d..d), so a snapshot holds d integers; every other
// diagonal reads 0, as a missing entry does.
class Frontier {
public:
    Frontier(int32_t distance, std::vector<int32_t> values) : distance_(distance), values_(std::move(values)) {}
    int32_t distance() const { return distance_; }
    int32_t at(int64_t k) const;

private:
    int32_t distance_;
    std::vector<int32_t> values_;  // diagonals -(d-1), -(d-1)+2, ..., d-1
};
using Trace = std::vector<Frontier>;

// The text split at every U+000A, the line feeds removed: a carriage return stays in its line, "" gives one
// empty line and a final line feed gives a final empty line. The views point into `text`.
std::vector<std::u16string_view> splitLines(std::u16string_view text);

// Lines compare equal when their NFC forms are equal (canonical equivalence); no other folding. In a run of
// changes the removed lines come before the added ones, and equal + removed lines = old lines, equal + added
// lines = new lines.
std::vector<Op> lineDiff(std::u16string_view oldText, std::u16string_view newText);

// The forward search over old lines `a` and new lines `b`: one snapshot per edit distance 0..D, D being the
// number of removed plus added lines. Time grows with (n + m) * D, memory with D squared.
Trace trace(std::span<const std::u16string_view> a, std::span<const std::u16string_view> b);

// The edit script in document order. Throws std::invalid_argument when `trace` was not made from `a` and `b`.
std::vector<Op> backtrack(std::span<const std::u16string_view> a, std::span<const std::u16string_view> b,
                          const Trace& trace);

// One line of an edit script by position, without its text: for `equal` and `removed` the index of the old line,
// for `added` the index of the new line.
struct Step {
    Op::Kind kind = Op::Kind::equal;
    uint32_t line = 0;
    friend bool operator==(const Step&, const Step&) = default;
};

// The edit distance at which the review gives up the search (about 50 MB of snapshots).
constexpr int32_t kReviewMaxEditDistance = 5000;

struct BoundedDiff {
    std::vector<Op> ops;
    bool fellBack = false;  // the search passed maxD: see lineDiffBounded
};

// `lineDiff` with the common leading lines taken out first and the search given up past `maxD`. Below the cap the
// result equals `lineDiff`'s; past it the ops are the common leading lines as `equal`, then every remaining old
// line `removed`, then every remaining new line `added`, and `fellBack` is set. A negative `maxD` counts as 0.
BoundedDiff lineDiffBounded(std::u16string_view oldText, std::u16string_view newText,
                            int32_t maxD = kReviewMaxEditDistance);

struct BoundedScript {
    std::vector<Step> steps;
    bool fellBack = false;
};

// `lineDiffBounded` over lines already split, as positions: step i is op i of `lineDiffBounded` over the joined
// lines. Spares a long diff a copy of every line.
BoundedScript lineScriptBounded(std::span<const std::u16string_view> a, std::span<const std::u16string_view> b,
                                int32_t maxD = kReviewMaxEditDistance);

}  // namespace ombrel::editing::MyersDiff
