#include "core/match/FuzzyMatch.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace ombrel::match {

namespace {

// Scoring.
constexpr int64_t kMatch = 10;
constexpr int64_t kRunStep = 5;
constexpr int64_t kFirstCharacter = 15;
constexpr int64_t kAfterSeparator = 12;
constexpr int64_t kUpperCase = 8;
constexpr int64_t kSkipped = 1;

icu::UnicodeString fromUtf8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

// The full, locale-independent lower-case mapping of the whole text (so context rules such as a final sigma
// apply as they do to the whole name).
icu::UnicodeString lowered(icu::UnicodeString s) {
    s.toLower(icu::Locale::getRoot());
    return s;
}

// Where the grapheme clusters of `s` begin, followed by its length. One iterator per thread: creating one
// costs more than segmenting a name.
std::vector<int32_t> clusterBoundaries(const icu::UnicodeString& s) {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) throw std::runtime_error("ICU character break iterator unavailable");
        return made;
    }();
    std::vector<int32_t> out;
    it->setText(s);
    for (int32_t pos = it->first(); pos != icu::BreakIterator::DONE; pos = it->next()) out.push_back(pos);
    if (out.empty()) out.push_back(0);
    it->setText(icu::UnicodeString());  // hold no reference to `s`
    return out;
}

std::vector<icu::UnicodeString> clusters(const icu::UnicodeString& s) {
    const auto b = clusterBoundaries(s);
    std::vector<icu::UnicodeString> out;
    for (std::size_t i = 0; i + 1 < b.size(); ++i) out.emplace_back(s, b[i], b[i + 1] - b[i]);  // copies
    return out;
}

const icu::Normalizer2& nfdNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU NFD normaliser unavailable");
    return *n;
}

icu::UnicodeString nfd(const icu::UnicodeString& g) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = nfdNormalizer().normalize(g, status);
    if (U_FAILURE(status)) throw std::runtime_error("NFD normalisation failed");
    return out;
}

bool isSeparatorUnit(char16_t c) { return c == u'/' || c == u'.' || c == u'_' || c == u'-' || c == u' '; }

// A lower-cased grapheme that is one of "/", ".", "_", "-", " ".
bool isSeparator(const icu::UnicodeString& g) { return g.length() == 1 && isSeparatorUnit(g[0]); }

// Full, locale-independent case mapping of `len` units at `s` into `out`, reusing its storage.
template <class Map>
void caseMapped(Map map, const char16_t* s, int32_t len, std::u16string& out) {
    out.resize(static_cast<std::size_t>(len) * 3 + 4);
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = map(out.data(), static_cast<int32_t>(out.size()), s, len, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<std::size_t>(n));
        status = U_ZERO_ERROR;
        n = map(out.data(), static_cast<int32_t>(out.size()), s, len, "", &status);
    }
    if (U_FAILURE(status)) throw std::runtime_error("ICU case mapping failed");
    out.resize(static_cast<std::size_t>(n));
}

// A grapheme as passed in counts as upper case when it is a single code point with the Uppercase property, or
// when upper-casing leaves it unchanged and it is cased: a single code point with the Cased property, or a
// grapheme that lower-casing changes (a decomposed "É", for one).
bool isUpperCase(const char16_t* s, int32_t len) {
    if (len == 1 && s[0] < 0x80) return s[0] >= u'A' && s[0] <= u'Z';
    UChar32 c = 0;
    int32_t i = 0;
    U16_NEXT(s, i, len, c);
    const bool single = i == len;
    if (single && u_hasBinaryProperty(c, UCHAR_UPPERCASE)) return true;
    thread_local std::u16string mapped;
    const std::u16string_view g(s, static_cast<std::size_t>(len));
    caseMapped(u_strToUpper, s, len, mapped);
    if (mapped != g) return false;
    if (single && u_hasBinaryProperty(c, UCHAR_CASED)) return true;
    caseMapped(u_strToLower, s, len, mapped);
    return mapped != g;
}
bool isUpperCase(const icu::UnicodeString& g) {
    return isUpperCase(reinterpret_cast<const char16_t*>(g.getBuffer()), g.length());
}

// Records grapheme `at` of the target: extends the last range when it ends there, else starts a new one.
void addToRanges(std::vector<GraphemeRange>& ranges, int32_t at) {
    if (!ranges.empty() && ranges.back().end == at) ++ranges.back().end;
    else ranges.push_back({at, at + 1});
}

int64_t finalScore(int64_t score, int64_t targetCount, int64_t queryCount) {
    return std::max<int64_t>(0, score - (targetCount - queryCount));
}

// The id of one lower-cased grapheme: its NFD form, a single ASCII character being its own id.
uint32_t keyOf(const char16_t* g, int32_t len, GraphemeKeys& keys) {
    if (len == 1 && g[0] < 0x80) return g[0];
    UChar32 c = 0;
    int32_t i = 0;
    U16_NEXT(g, i, len, c);
    icu::UnicodeString d;
    if (i == len) {
        // A single code point: its decomposition mapping is its NFD form; without one it is its own.
        if (!nfdNormalizer().getDecomposition(c, d)) return keys.intern({g, static_cast<std::size_t>(len)});
    } else {
        d = nfd(icu::UnicodeString(false, g, len));
    }
    if (d.length() == 1 && d[0] < 0x80) return d[0];
    return keys.intern({reinterpret_cast<const char16_t*>(d.getBuffer()), static_cast<std::size_t>(d.length())});
}

// Cluster boundaries as `clusterBoundaries` gives them, without the break iterator for texts whose code points
// all lie below U+0300: there are no combining marks, joiners or other extenders there, so each code point is
// a cluster of its own, a CR followed by an LF apart.
std::vector<int32_t> preparedBoundaries(const icu::UnicodeString& s) {
    const char16_t* p = reinterpret_cast<const char16_t*>(s.getBuffer());
    const int32_t n = s.length();
    for (int32_t i = 0; i < n; ++i)
        if (p[i] >= 0x300 || (p[i] == u'\r' && i + 1 < n && p[i + 1] == u'\n')) return clusterBoundaries(s);
    std::vector<int32_t> out(static_cast<std::size_t>(n) + 1);
    for (int32_t i = 0; i <= n; ++i) out[static_cast<std::size_t>(i)] = i;
    return out;
}

// One bit per id in a 64-bit set, letters and digits each on their own bit, so a name lacking one of the
// query's characters is passed over without a scan.
uint64_t bitOf(uint32_t key) {
    if (key >= 'a' && key <= 'z') return uint64_t{1} << (key - 'a');
    if (key >= '0' && key <= '9') return uint64_t{1} << (26 + key - '0');
    return uint64_t{1} << (36 + key % 28);
}

// No byte of 0x80 or above, and no CR LF: every byte is one grapheme.
bool isPlainAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return s.find("\r\n") == std::string_view::npos;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<FuzzyMatchResult> fuzzyMatch(std::string_view queryText, std::string_view targetText) {
    const icu::UnicodeString query = fromUtf8(queryText);
    const icu::UnicodeString target = fromUtf8(targetText);
    const icu::UnicodeString lowerQuery = lowered(query);
    const icu::UnicodeString lowerTarget = lowered(target);
    const auto q = clusters(lowerQuery);
    const auto t = clusters(lowerTarget);
    const auto original = clusters(target);
    if (q.empty()) return FuzzyMatchResult{};

    FuzzyMatchResult result;
    std::size_t qi = 0, ti = 0;
    int64_t run = 0;
    std::optional<std::size_t> previous;
    while (qi < q.size() && ti < t.size()) {
        if (nfd(q[qi]) == nfd(t[ti])) {
            result.score += kMatch;
            if (previous && *previous + 1 == ti) {
                ++run;
                result.score += kRunStep * run;
            } else {
                run = 0;
            }
            if (ti == 0) {
                result.score += kFirstCharacter;
            } else {
                if (isSeparator(t[ti - 1])) result.score += kAfterSeparator;
                if (ti < original.size() && isUpperCase(original[ti])) result.score += kUpperCase;
            }
            if (ti < original.size()) addToRanges(result.ranges, static_cast<int32_t>(ti));
            previous = ti;
            ++qi;
        } else if (previous) {
            result.score -= kSkipped;
        }
        ++ti;
    }
    if (qi < q.size()) return std::nullopt;
    result.score = finalScore(result.score, static_cast<int64_t>(original.size()),
                              static_cast<int64_t>(clusters(query).size()));
    return result;
}

uint32_t GraphemeKeys::intern(std::u16string_view nfdForm) {
    {
        std::shared_lock lock(mutex_);
        if (auto it = ids_.find(nfdForm); it != ids_.end()) return it->second;
    }
    std::unique_lock lock(mutex_);
    const auto id = static_cast<uint32_t>(0x80 + ids_.size());
    return ids_.try_emplace(std::u16string(nfdForm), id).first->second;
}

std::size_t GraphemeKeys::size() const {
    std::shared_lock lock(mutex_);
    return ids_.size();
}

PreparedName::PreparedName(std::string_view name, GraphemeKeys& keys) {
    if (isPlainAscii(name)) {
        isAscii_ = true;
        originalCount_ = static_cast<int32_t>(name.size());
        ascii_.resize(name.size());
        flags_.resize(name.size());
        for (std::size_t i = 0; i < name.size(); ++i) {
            ascii_[i] = asciiLower(name[i]);
            mask_ |= bitOf(static_cast<unsigned char>(ascii_[i]));
            uint8_t f = 0;
            if (i > 0 && isSeparatorUnit(static_cast<char16_t>(ascii_[i - 1]))) f |= separatorBefore;
            if (name[i] >= 'A' && name[i] <= 'Z') f |= upperCase;
            flags_[i] = f;
        }
        return;
    }
    const icu::UnicodeString original = fromUtf8(name);
    const icu::UnicodeString lower = lowered(original);
    const auto ob = preparedBoundaries(original);
    const auto lb = preparedBoundaries(lower);
    const auto* o = reinterpret_cast<const char16_t*>(original.getBuffer());
    const auto* l = reinterpret_cast<const char16_t*>(lower.getBuffer());
    originalCount_ = static_cast<int32_t>(ob.size()) - 1;
    const std::size_t count = lb.size() - 1;
    keys_.reserve(count);
    flags_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        keys_.push_back(keyOf(l + lb[i], lb[i + 1] - lb[i], keys));
        mask_ |= bitOf(keys_.back());
        uint8_t f = 0;
        if (i > 0 && lb[i] - lb[i - 1] == 1 && isSeparatorUnit(l[lb[i - 1]])) f |= separatorBefore;
        if (static_cast<int32_t>(i) < originalCount_ && isUpperCase(o + ob[i], ob[i + 1] - ob[i])) f |= upperCase;
        flags_.push_back(f);
    }
}

PreparedQuery::PreparedQuery(std::string_view query, GraphemeKeys& keys) {
    if (isPlainAscii(query)) {
        originalCount_ = static_cast<int32_t>(query.size());
        for (char c : query) ascii_.push_back(asciiLower(c));
        keys_.assign(ascii_.begin(), ascii_.end());
    } else {
        const icu::UnicodeString original = fromUtf8(query);
        const icu::UnicodeString lower = lowered(original);
        const auto lb = preparedBoundaries(lower);
        const auto* l = reinterpret_cast<const char16_t*>(lower.getBuffer());
        originalCount_ = static_cast<int32_t>(preparedBoundaries(original).size()) - 1;
        for (std::size_t i = 0; i + 1 < lb.size(); ++i) keys_.push_back(keyOf(l + lb[i], lb[i + 1] - lb[i], keys));
        if (std::all_of(keys_.begin(), keys_.end(), [](uint32_t k) { return k < 0x80; }))
            ascii_.assign(keys_.begin(), keys_.end());
    }
    for (uint32_t k : keys_) mask_ |= bitOf(k);
}

// The greedy walk over prepared texts: each query id takes the first equal id after the previous match. The
// graphemes skipped between two matches each cost one point, which the walk charges in one step.
class Matcher {
public:
    static std::optional<int64_t> score(const PreparedQuery& q, const PreparedName& n, std::vector<GraphemeRange>* ranges) {
        if (q.keys_.empty()) return 0;
        if ((n.mask_ & q.mask_) != q.mask_) return std::nullopt;
        if (n.isAscii_) {
            if (q.ascii_.empty()) return std::nullopt;  // an id beyond ASCII never occurs in an ASCII name
            const char* s = n.ascii_.data();
            const auto length = static_cast<int32_t>(n.ascii_.size());
            return walk(q, n, ranges, [&](std::size_t qi, int32_t from) -> int32_t {
                const void* hit = from < length ? std::memchr(s + from, q.ascii_[qi], static_cast<std::size_t>(length - from)) : nullptr;
                return hit ? static_cast<int32_t>(static_cast<const char*>(hit) - s) : -1;
            });
        }
        const uint32_t* k = n.keys_.data();
        const uint32_t* end = k + n.keys_.size();
        return walk(q, n, ranges, [&](std::size_t qi, int32_t from) -> int32_t {
            const uint32_t* hit = std::find(k + from, end, q.keys_[qi]);
            return hit == end ? -1 : static_cast<int32_t>(hit - k);
        });
    }

private:
    template <class Find>
    static std::optional<int64_t> walk(const PreparedQuery& q, const PreparedName& n, std::vector<GraphemeRange>* ranges,
                                       Find find) {
        int64_t score = 0, run = 0;
        int32_t previous = -1, from = 0;
        for (std::size_t qi = 0; qi < q.keys_.size(); ++qi) {
            const int32_t at = find(qi, from);
            if (at < 0) return std::nullopt;
            score += kMatch;
            if (previous >= 0 && at == previous + 1) {
                ++run;
                score += kRunStep * run;
            } else {
                run = 0;
                if (previous >= 0) score -= kSkipped * (at - previous - 1);
            }
            if (at == 0) {
                score += kFirstCharacter;
            } else {
                const uint8_t f = n.flags_[static_cast<std::size_t>(at)];
                if (f & PreparedName::separatorBefore) score += kAfterSeparator;
                if (f & PreparedName::upperCase) score += kUpperCase;
            }
            if (ranges && at < n.originalCount_) addToRanges(*ranges, at);
            previous = at;
            from = at + 1;
        }
        return finalScore(score, n.originalCount_, q.originalCount_);
    }
};

std::optional<FuzzyMatchResult> fuzzyMatch(const PreparedQuery& query, const PreparedName& name) {
    FuzzyMatchResult result;
    const auto score = Matcher::score(query, name, &result.ranges);
    if (!score) return std::nullopt;
    result.score = *score;
    return result;
}

std::vector<RankedMatch> bestMatches(const PreparedQuery& query, std::span<const PreparedName> names,
                                     std::size_t limit) {
    // Scores first, without ranges; a partial sort on (score descending, position ascending) then gives exactly
    // the first rows of a stable sort by score, and only those rows get their ranges.
    std::vector<std::pair<int64_t, std::size_t>> hits;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (const auto score = Matcher::score(query, names[i], nullptr)) hits.emplace_back(*score, i);
    const std::size_t keep = std::min(limit, hits.size());
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(keep), hits.end(),
                      [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    std::vector<RankedMatch> out;
    out.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i) {
        RankedMatch row{hits[i].second, {hits[i].first, {}}};
        Matcher::score(query, names[row.index], &row.match.ranges);
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace ombrel::match
