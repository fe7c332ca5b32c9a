/*
 * Compares two texts line by line with Myers' greedy search for a shortest edit script. Lines
 * become normalised keys, forwardSearch records one frontier per edit count, and backtrackSteps
 * walks those frontiers from the ends of both sides back to the start. The bounded functions give
 * up past a chosen edit count and return a coarse replacement instead. Lines stay views until the
 * final ops are built, so both texts must live through the call.
 */
#include "core/editing/MyersDiff.h"

#include <unicode/normalizer2.h>

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <functional>

#include "core/editing/IcuText.h"

namespace ombrel::editing::MyersDiff {

namespace {

// A line as the search compares it: its NFC form, with a hash checked first. Each line is normalised once; nearly
// every line is already in NFC and is used as it is.
struct LineKey {
    std::size_t hash = 0;
    // Borrows either the caller's line or a string held by LineKeys, so a key must not outlive its
    // source.
    std::u16string_view text;
    friend bool operator==(const LineKey& a, const LineKey& b) { return a.hash == b.hash && a.text == b.text; }
};

class LineKeys {
public:
    LineKeys() {
        UErrorCode status = U_ZERO_ERROR;
        nfc_ = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status)) throw std::runtime_error("ICU NFC normaliser unavailable");
    }

    std::vector<LineKey> of(std::span<const std::u16string_view> lines) {
        std::vector<LineKey> keys;
        keys.reserve(lines.size());
        for (auto line : lines) {
            std::u16string_view normal = normalForm(line);
            keys.push_back({std::hash<std::u16string_view>()(normal), normal});
        }
        return keys;
    }

private:
    std::u16string_view normalForm(std::u16string_view line) {
        // Below U+0300 every character is in NFC and none combines with what precedes it.
        if (std::all_of(line.begin(), line.end(), [](char16_t c) { return c < 0x300; })) return line;
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString source = icuAlias(line);
        if (nfc_->quickCheck(source, status) == UNORM_YES && U_SUCCESS(status)) return line;
        status = U_ZERO_ERROR;
        icu::UnicodeString normal = nfc_->normalize(source, status);
        if (U_FAILURE(status)) throw std::runtime_error("NFC normalisation failed");
        // A deque does not move its elements when it grows at the end, so views handed out earlier
        // stay valid. A vector would move short strings along with their characters.
        return normalForms_.emplace_back(viewOf(normal));
    }

    const icu::Normalizer2* nfc_ = nullptr;
    std::deque<std::u16string> normalForms_;  // stable storage for the forms that are not the lines themselves
};

struct Search {
    Trace trace;
    // Stays false when the limit was hit; the trace then stops short of the ends and must not be
    // backtracked.
    bool finished = false;
};

// The forward search over a and b, giving up after pass `limit`.
Search forwardSearch(std::span<const LineKey> a, std::span<const LineKey> b, int64_t limit) {
    const int64_t n = static_cast<int64_t>(a.size()), m = static_cast<int64_t>(b.size());
    limit = std::min(limit, n + m);
    const int64_t offset = limit + 1;
    std::vector<int32_t> v(static_cast<std::size_t>(2 * limit + 3), 0);  // diagonals -limit-1 .. limit+1
    auto at = [&](int64_t k) -> int32_t& { return v[static_cast<std::size_t>(k + offset)]; };

    Search out;
    // v holds the furthest x reached on each diagonal k = x - y. Passes alternate parity, so pass
    // d reads the values of pass d - 1 while writing its own between them.
    for (int64_t d = 0; d <= limit; ++d) {
        std::vector<int32_t> slice;
        slice.reserve(static_cast<std::size_t>(d));
        // Saves just the d values this pass reads, such as k = -2, 0, 2 for d = 3. The trace holds
        // d(d + 1) / 2 numbers after pass d, about half a million at 1000 edits.
        for (int64_t k = -(d - 1); k <= d - 1; k += 2) slice.push_back(at(k));
        out.trace.emplace_back(static_cast<int32_t>(d), std::move(slice));
        for (int64_t k = -d; k <= d; k += 2) {
            // Coming from k + 1 keeps x and takes a line of b; coming from k - 1 takes a line of
            // a, and wins ties. At d = 0 this reads the zero on diagonal 1, so the search starts
            // at x = 0.
            int64_t x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
            int64_t y = x - k;
            while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) ++x, ++y;
            at(k) = static_cast<int32_t>(x);
            if (x >= n && y >= m) {
                out.finished = true;
                return out;
            }
        }
    }
    return out;
}

void requireTrace(bool condition) {
    if (!condition) throw std::invalid_argument("the trace does not belong to these lines");
}

}  // namespace

// Stored diagonals are two apart: for d = 3, k = 0 is at index 1. Others read as 0, which the
// backtrack needs at d = 0, where it asks for diagonal 1.
int32_t Frontier::at(int64_t k) const {
    int64_t d = distance_;
    if (k < -(d - 1) || k > d - 1 || ((k + d - 1) & 1) != 0) return 0;
    return values_[static_cast<std::size_t>((k + d - 1) / 2)];
}

std::vector<std::u16string_view> splitLines(std::u16string_view text) {
    std::vector<std::u16string_view> lines;
    lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), u'\n')) + 1);
    std::size_t start = 0;
    for (;;) {
        std::size_t lf = text.find(u'\n', start);
        if (lf == std::u16string_view::npos) {
            // Empty text and text after a final line feed end here too, so the result is never
            // empty: "a\n" gives "a" and "".
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
}

Trace trace(std::span<const std::u16string_view> a, std::span<const std::u16string_view> b) {
    LineKeys keys;
    return forwardSearch(keys.of(a), keys.of(b), static_cast<int64_t>(a.size() + b.size())).trace;
}

namespace {

// The backtrack over a trace of n old and m new lines, as steps in document order.
std::vector<Step> backtrackSteps(int64_t n, int64_t m, const Trace& trace) {
    std::vector<Step> steps;
    steps.reserve(static_cast<std::size_t>(std::max(n, m)));
    int64_t x = n, y = m;
    for (int64_t d = static_cast<int64_t>(trace.size()) - 1; d >= 0; --d) {
        const Frontier& v = trace[static_cast<std::size_t>(d)];
        requireTrace(v.distance() == d);
        int64_t k = x - y;
        // Must make the same choice as forwardSearch, ties included, or the walk leaves the path
        // that was found.
        int64_t prevK = (k == -d || (k != d && v.at(k - 1) < v.at(k + 1))) ? k + 1 : k - 1;
        int64_t prevX = v.at(prevK), prevY = prevX - prevK;
        while (x > prevX && y > prevY) {
            requireTrace(x <= n);
            steps.push_back({Op::Kind::equal, static_cast<uint32_t>(x - 1)});
            --x, --y;
        }
        if (d > 0) {
            // The run of equal lines began one step from (prevX, prevY). An unchanged x means that
            // step took a line of b, otherwise a line of a.
            if (x == prevX) {
                requireTrace(y >= 1 && y <= m);
                steps.push_back({Op::Kind::added, static_cast<uint32_t>(y - 1)});
                --y;
            } else {
                requireTrace(x >= 1 && x <= n);
                steps.push_back({Op::Kind::removed, static_cast<uint32_t>(x - 1)});
                --x;
            }
        }
    }
    requireTrace(x == 0 && y == 0);
    std::reverse(steps.begin(), steps.end());
    return steps;
}

}  // namespace

std::vector<Op> backtrack(std::span<const std::u16string_view> a, std::span<const std::u16string_view> b,
                          const Trace& trace) {
    const std::vector<Step> steps =
        backtrackSteps(static_cast<int64_t>(a.size()), static_cast<int64_t>(b.size()), trace);
    std::vector<Op> ops;
    ops.reserve(steps.size());
    for (const Step& step : steps) {
        // An equal line is taken from a, so where the two sides differ in Unicode form the old
        // spelling is kept.
        const std::u16string_view line = step.kind == Op::Kind::added ? b[step.line] : a[step.line];
        ops.push_back({step.kind, std::u16string(line)});
    }
    return ops;
}

// For "a\nb" and "a\nc" this gives equal a, removed b, added c.
std::vector<Op> lineDiff(std::u16string_view oldText, std::u16string_view newText) {
    auto a = splitLines(oldText);
    auto b = splitLines(newText);
    return backtrack(a, b, trace(a, b));
}

BoundedScript lineScriptBounded(std::span<const std::u16string_view> a, std::span<const std::u16string_view> b,
                                int32_t maxD) {
    LineKeys keys;
    auto aKeys = keys.of(a);
    auto bKeys = keys.of(b);
    // The d = 0 snake would walk the common leading lines anyway, so leaving them out changes nothing. A common
    // tail may not be left out: the search pairs lines from the front, and the script would change.
    std::size_t prefix = 0;
    while (prefix < aKeys.size() && prefix < bKeys.size() && aKeys[prefix] == bKeys[prefix]) ++prefix;

    BoundedScript out;
    const int64_t restA = static_cast<int64_t>(a.size() - prefix), restB = static_cast<int64_t>(b.size() - prefix);
    // maxD limits the edits after the common prefix. A negative value acts as 0, which succeeds
    // just when both sides are equal.
    Search found = forwardSearch(std::span<const LineKey>(aKeys).subspan(prefix),
                                 std::span<const LineKey>(bKeys).subspan(prefix), std::max<int64_t>(maxD, 0));
    if (found.finished) {
        std::vector<Step> rest = backtrackSteps(restA, restB, found.trace);
        out.steps.reserve(prefix + rest.size());
        for (std::size_t i = 0; i < prefix; ++i) out.steps.push_back({Op::Kind::equal, static_cast<uint32_t>(i)});
        // The search saw both sides from `prefix` on.
        for (Step step : rest) out.steps.push_back({step.kind, static_cast<uint32_t>(step.line + prefix)});
        return out;
    }
    // Every line after the prefix is now removed and added again, a common tail included. With
    // maxD = 1, lines a b c against a x c need 2 edits, so the script is equal a, removed b and c,
    // added x and c.
    out.fellBack = true;
    out.steps.reserve(static_cast<std::size_t>(prefix + restA + restB));
    for (std::size_t i = 0; i < prefix; ++i) out.steps.push_back({Op::Kind::equal, static_cast<uint32_t>(i)});
    for (std::size_t i = prefix; i < a.size(); ++i) out.steps.push_back({Op::Kind::removed, static_cast<uint32_t>(i)});
    for (std::size_t i = prefix; i < b.size(); ++i) out.steps.push_back({Op::Kind::added, static_cast<uint32_t>(i)});
    return out;
}

BoundedDiff lineDiffBounded(std::u16string_view oldText, std::u16string_view newText, int32_t maxD) {
    auto a = splitLines(oldText);
    auto b = splitLines(newText);
    BoundedScript script = lineScriptBounded(a, b, maxD);
    BoundedDiff out;
    out.fellBack = script.fellBack;
    out.ops.reserve(script.steps.size());
    for (const Step& step : script.steps) {
        const std::u16string_view line = step.kind == Op::Kind::added ? b[step.line] : a[step.line];
        // Copies the line, so the result can outlive both texts.
        out.ops.push_back({step.kind, std::u16string(line)});
    }
    return out;
}

}  // namespace ombrel::editing::MyersDiff
