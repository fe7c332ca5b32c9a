#include "core/index/KeywordSearch.h"

#include <sqlite3.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "core/db/Connection.h"
#include "core/index/LeadingHighlight.h"
#include "core/index/LinearSnippet.h"
#include "core/sys/Text.h"
#include "core/sys/Unicode.h"

namespace ombrel {

namespace {

constexpr std::size_t kMaxExcerpts = KeywordSearch::kMaxExcerpts;
constexpr std::size_t kMaxExcerptCharacters = KeywordSearch::kMaxExcerptCharacters;
constexpr std::size_t kMaxContentGroups = KeywordSearch::kMaxContentGroups;

// Pieces of `s` between runs of white space (tab and space separators; line feeds are not white space here).
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(s.size());
    int32_t wordStart = 0;
    for (int32_t i = 0; i < length;) {
        const int32_t at = i;
        UChar32 c;
        U8_NEXT(p, i, length, c);
        if (c >= 0 && text::isWhitespace(static_cast<char32_t>(c))) {
            if (at > wordStart) out.push_back(s.substr(wordStart, at - wordStart));
            wordStart = i;
        }
    }
    if (length > wordStart) out.push_back(s.substr(wordStart));
    return out;
}

std::string replacingAll(std::string s, std::string_view what, std::string_view with) {
    for (std::size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += with.size())
        s.replace(at, what.size(), with);
    return s;
}

// A LIKE pattern that finds `term` anywhere, the term's own wildcards and escapes taken literally.
std::string containsPattern(std::string_view term) {
    std::string pattern = "%";
    for (char c : term) {
        if (c == '\\' || c == '%' || c == '_') pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

struct FtsQuery {
    std::vector<std::string> parts;
    std::vector<std::string> terms;  // lower-cased, same order as the parts

    // A part already in the query is left out: FTS5 requires every part, so a repeated one finds no other notes,
    // and a query of one word repeated thousands of times would cost FTS5 time that grows with the square of
    // its parts (each row's matches are ordered across all of them, and each part is counted over the index).
    void add(std::string part, std::string term, std::unordered_set<std::string>& seen) {
        if (!seen.insert(part).second) return;
        parts.push_back(std::move(part));
        terms.push_back(std::move(term));
    }
};

// Phrases are the stretches `"x…"` (at least one character between the quotes), found left to right; they
// are cut out with nothing in their place and every remaining word becomes a prefix part.
FtsQuery splitQuery(std::string_view query) {
    FtsQuery phrases, prefixes;
    std::unordered_set<std::string> seen;
    std::string rest;
    std::size_t copiedUpTo = 0;
    for (std::size_t open = query.find('"'); open != std::string_view::npos;) {
        const std::size_t close = query.find('"', open + 1);
        if (close == std::string_view::npos) break;
        if (close == open + 1) {  // "" holds no phrase; the second quote may open one
            open = close;
            continue;
        }
        const auto phrase = query.substr(open + 1, close - open - 1);
        phrases.add(text::doubleQuoted(phrase), text::lowercased(phrase), seen);
        rest.append(query.substr(copiedUpTo, open - copiedUpTo));
        copiedUpTo = close + 1;
        open = query.find('"', copiedUpTo);
    }
    rest.append(query.substr(copiedUpTo));

    for (auto word : words(rest)) prefixes.add(text::doubleQuoted(word) + "*", text::lowercased(word), seen);
    phrases.parts.insert(phrases.parts.end(), prefixes.parts.begin(), prefixes.parts.end());
    phrases.terms.insert(phrases.terms.end(), prefixes.terms.begin(), prefixes.terms.end());
    return phrases;
}

std::size_t codePointCount(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += ' ';
        out += part;
    }
    return out;
}

// A code point of grapheme break class Other or Control is a character on its own: no rule joins it to a
// neighbour of those classes. When the first `count` + 1 code points are all such, the first `count`
// characters end where the first `count` code points do; this finds that end without a break iterator
// (lines with an em dash or curly quotes are common). Nothing when another class or a bad byte comes first.
std::optional<std::size_t> simpleCharactersEnd(std::string_view s, std::size_t count) {
    const auto length = static_cast<std::int32_t>(s.size());
    std::int32_t at = 0, end = 0;
    for (std::size_t seen = 0; seen <= count; ++seen) {
        if (seen == count) end = at;
        UChar32 c = 0;
        U8_NEXT(s.data(), at, length, c);
        if (c < 0) return std::nullopt;
        const auto kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
        if (kind != U_GCB_OTHER && kind != U_GCB_CONTROL) return std::nullopt;
        if (at == length) return seen < count ? s.size() : static_cast<std::size_t>(end);
    }
    return static_cast<std::size_t>(end);
}

std::string firstCharacters(std::string s, std::size_t count) {
    if (s.size() <= count) return s;  // never more characters than bytes
    // Between two ASCII characters other than CR LF (and a line holds no LF) there is always a boundary.
    if (std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(count) + 1,
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        s.resize(count);
        return s;
    }
    if (const auto cut = simpleCharactersEnd(s, count)) {
        s.resize(*cut);
        return s;
    }
    // Cluster boundaries inside a prefix are those of the whole text (only its end may differ), so a growing
    // prefix is enough to find where the first `count` characters end.
    for (std::size_t prefix = 4 * (count + 1);; prefix *= 2) {
        while (prefix < s.size() && (static_cast<unsigned char>(s[prefix]) & 0xC0) == 0x80) ++prefix;
        const auto bounds = sys::graphemeBoundaries(std::string_view(s).substr(0, prefix));
        if (bounds.size() > count + 1) {
            s.resize(bounds[count]);
            return s;
        }
        if (prefix >= s.size()) return s;
    }
}

// An excerpt line as shown: every "<<" and then every ">>" removed, cut to kMaxExcerptCharacters. Removing the
// markers from a line as highlighted or from the line as stored gives the same text: a marker that highlighting
// puts in always stands next to a letter or digit, so it only lengthens a run of '<' or '>' by two.
MatchExcerpt excerptOf(std::int64_t index, std::string line) {
    auto plain = replacingAll(replacingAll(std::move(line), "<<", ""), ">>", "");
    return {index + 1, firstCharacters(std::move(plain), kMaxExcerptCharacters)};
}

// The highlighted lines, numbered from 1, markers removed; lines of the note that hold "<<" themselves count.
std::vector<MatchExcerpt> excerpts(std::string_view highlighted) {
    std::vector<MatchExcerpt> out;
    std::size_t start = 0;
    for (std::int64_t index = 0; out.size() < kMaxExcerpts && start <= highlighted.size(); ++index) {
        std::size_t end = highlighted.find('\n', start);
        if (end == std::string_view::npos) end = highlighted.size();
        const auto line = highlighted.substr(start, end - start);
        if (line.find("<<") != std::string_view::npos) out.push_back(excerptOf(index, std::string(line)));
        start = end + 1;
    }
    return out;
}

std::string_view bytesOf(std::span<const std::byte> blob) {
    return {reinterpret_cast<const char*>(blob.data()), blob.size()};
}

// The same from excerpt lines given with their numbers (counted from 0) and stored text.
std::vector<MatchExcerpt> excerpts(std::vector<LeadingHighlight::Line> lines) {
    std::vector<MatchExcerpt> out;
    out.reserve(lines.size());
    for (auto& line : lines) out.push_back(excerptOf(line.index, std::move(line.text)));
    return out;
}

// The collator for paths in the user's order without regard to case. Making one costs more than sorting a
// search's groups, so each thread keeps the one for the locale it last saw.
const icu::Collator& pathCollator() {
    // Under the C locale ICU picks en_US_POSIX, whose order is by code point with case first: use the root
    // order there, so that case is still ignored.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    thread_local std::string madeFor;
    thread_local std::unique_ptr<icu::Collator> collator;
    if (!collator || madeFor != locale.getName()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status)) throw std::runtime_error("no collator for the current locale");
        made->setStrength(icu::Collator::SECONDARY);
        collator = std::move(made);
        madeFor = locale.getName();
    }
    return *collator;
}

// Notes whose name holds a term first, then by bm25, then by path in the user's order without regard to case.
void sortGroups(std::vector<SearchFileGroup>& groups) {
    if (groups.size() < 2) return;
    const icu::Collator& collator = pathCollator();
    const auto pathOrder = [&](const std::string& a, const std::string& b) {
        UErrorCode s = U_ZERO_ERROR;
        return collator.compareUTF8(a, b, s) == UCOL_LESS;
    };
    // The groups' places are sorted rather than the groups, each a handful of strings and vectors to move.
    std::vector<std::size_t> order(groups.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
        const SearchFileGroup &a = groups[i], &b = groups[j];
        if (a.matchesFilename != b.matchesFilename) return a.matchesFilename;
        if (a.relevanceRank != b.relevanceRank) return a.relevanceRank < b.relevanceRank;
        return pathOrder(a.file.path, b.file.path);
    });
    std::vector<SearchFileGroup> sorted;
    sorted.reserve(groups.size());
    for (std::size_t i : order) sorted.push_back(std::move(groups[i]));
    groups = std::move(sorted);
}

}  // namespace

std::optional<KeywordSearch::GroupedQuery> KeywordSearch::groupedQuery(std::string_view text) {
    const std::string valid = sys::toValidUtf8(text);
    const auto trimmed = text::trimWhitespace(valid);
    if (trimmed.empty()) return std::nullopt;
    const auto fts = splitQuery(trimmed);
    if (fts.parts.empty()) return std::nullopt;
    return GroupedQuery{joined(fts.parts), fts.terms};
}

std::optional<KeywordSearch::FlatQuery> KeywordSearch::flatQuery(std::string_view text) {
    if (text.empty()) return std::nullopt;
    FtsQuery query;
    std::unordered_set<std::string> seen;
    const std::string valid = sys::toValidUtf8(text);
    for (auto piece : words(valid)) query.add(text::doubleQuoted(piece) + "*", {}, seen);
    if (query.parts.empty()) return std::nullopt;
    return FlatQuery{joined(query.parts), query.parts.size()};
}

const std::vector<std::string_view> KeywordSearch::kQuestionStopWords = {
    "a", "about", "above", "after", "again", "against", "all", "am", "an", "and", "any", "are", "as", "at", "be",
    "because", "been", "before", "being", "below", "between", "both", "but", "by", "can", "could", "did", "do",
    "does", "doing", "down", "during", "each", "few", "for", "from", "further", "had", "has", "have", "having", "he",
    "her", "here", "hers", "herself", "him", "himself", "his", "how", "i", "if", "in", "into", "is", "it", "its",
    "itself", "just", "me", "might", "more", "most", "must", "my", "myself", "no", "nor", "not", "now", "of", "off",
    "on", "once", "only", "or", "other", "our", "ours", "ourselves", "out", "over", "own", "same", "shall", "she",
    "should", "so", "some", "such", "than", "that", "the", "their", "theirs", "them", "themselves", "then", "there",
    "these", "they", "this", "those", "through", "to", "too", "under", "until", "up", "very", "was", "we", "were",
    "what", "when", "where", "which", "while", "who", "whom", "whose", "why", "will", "with", "would", "you", "your",
    "yours", "yourself", "yourselves",
    // pieces of contractions
    "aren", "couldn", "d", "didn", "doesn", "don", "hadn", "hasn", "haven", "isn", "ll", "m", "mustn", "re", "s",
    "shouldn", "t", "ve", "wasn", "weren", "won", "wouldn"};

std::optional<KeywordSearch::FlatQuery> KeywordSearch::questionQuery(std::string_view question) {
    static const std::unordered_set<std::string_view> stopWords(kQuestionStopWords.begin(), kQuestionStopWords.end());
    // The words as the index's tokenizer (unicode61) cuts its text: runs of letters, digits and marks (and
    // private-use characters); everything else separates them.
    const std::string valid = sys::toValidUtf8(question);
    std::vector<std::string> all, content;
    std::unordered_set<std::string> seen;
    const auto length = static_cast<std::int32_t>(valid.size());
    std::int32_t wordStart = -1;
    for (std::int32_t i = 0; i <= length;) {
        const std::int32_t at = i;
        UChar32 c = 0;
        if (i < length) U8_NEXT(valid.data(), i, length, c);
        else ++i;
        constexpr std::uint32_t kWordCategories = U_GC_L_MASK | U_GC_N_MASK | U_GC_M_MASK | U_GC_CO_MASK;
        const bool inWord = at < length && (U_GET_GC_MASK(c) & kWordCategories) != 0;
        if (inWord && wordStart < 0) wordStart = at;
        if (inWord || wordStart < 0) continue;
        std::string word = text::lowercased(std::string_view(valid).substr(wordStart, at - wordStart));
        wordStart = -1;
        if (!seen.insert(word).second) continue;
        if (!stopWords.contains(word)) content.push_back(word);
        all.push_back(std::move(word));
    }
    const std::vector<std::string>& words = content.empty() ? all : content;
    if (words.empty()) return std::nullopt;
    std::string fts;
    for (const auto& word : words) fts += (fts.empty() ? "" : " OR ") + text::doubleQuoted(word);
    return FlatQuery{std::move(fts), words.size()};
}

std::vector<SearchFileGroup> KeywordSearch::groupedSearch(const std::string& ftsQuery,
                                                          const std::vector<std::string>& terms) const {
    std::vector<SearchFileGroup> groups;
    std::unordered_map<std::int64_t, std::size_t> groupOfFile;
    const auto nameHoldsTerm = [&](const std::string& filename) {
        const auto lower = text::lowercased(filename);
        return std::any_of(terms.begin(), terms.end(),
                           [&](const std::string& t) { return lower.find(t) != std::string::npos; });
    };

    // The best notes by bm25 first, from the full-text table alone, with where their runs of matches start;
    // then their rows and line descriptions; then just their excerpt lines. Only the notes whose lines are not
    // described, if any, are read whole, in one more full-text pass. The best are picked here rather than by
    // ORDER BY ... LIMIT, exactly as SQLite picks them: NULL ranks first, then by rank, rows of equal rank in
    // the order the table gives them, the first kMaxContentGroups; its sorter would build a temporary table.
    //
    // Only notes with a row in `files` count. The first statement does not look that up for every match (on
    // a common word that cost more than the ranking); a best note without a row shows when its row is
    // looked up, and as it may have kept a note out of the best, the search then runs again with the
    // lookup in the first statement.
    for (const bool everyRowLookedUp : {false, true}) {
        groups.clear();
        groupOfFile.clear();
        LeadingHighlight::Session highlighting(c_);
        struct Candidate {
            std::int64_t id;
            std::optional<double> rank;
        };
        std::vector<Candidate> candidates;
        const auto addCandidate = [&](const db::Row& row) {
            const std::int64_t id = row.integer(0);
            // A row passed over cannot be among the best; leaving it out spares sorting it.
            if (!highlighting.keptRunsOf(id)) return;
            candidates.push_back({id, row.isNull(1) ? std::nullopt : std::optional(row.real(1))});
        };
        if (everyRowLookedUp) {
            c_.forEach(
                "SELECT rowid, excerpt_runs(files_fts, bm25(files_fts))\nFROM files_fts\n"
                "WHERE files_fts MATCH ? AND EXISTS (SELECT 1 FROM files WHERE id = files_fts.rowid)",
                {ftsQuery}, addCandidate);
        } else if (terms.size() == 1) {
            // One part: bm25's count of the rows holding it is the number of rows this statement gives, so
            // the ranks follow from that count once the statement is done (a note row is not looked up here,
            // so every row holding the part comes by).
            std::int64_t rows = 0;
            c_.forEach("SELECT rowid, one_term_runs(files_fts)\nFROM files_fts\nWHERE files_fts MATCH ?", {ftsQuery},
                       [&](const db::Row& row) {
                           ++rows;
                           addCandidate(row);
                       });
            for (auto& candidate : candidates)
                candidate.rank = LeadingHighlight::oneTermRank(*candidate.rank, highlighting.rowCount(), rows);
        } else {
            c_.forEach("SELECT rowid, excerpt_runs(files_fts, bm25(files_fts))\nFROM files_fts\nWHERE files_fts MATCH ?",
                       {ftsQuery}, addCandidate);
        }
        const auto before = [](const Candidate& a, const Candidate& b) {
            if (!a.rank || !b.rank) return !a.rank && b.rank;
            return *a.rank < *b.rank;
        };
        const std::size_t kept = std::min(candidates.size(), kMaxContentGroups);
        std::stable_sort(candidates.begin(), candidates.end(), before);
        if (kept == 0) break;

        // The kept notes' rows and line descriptions in one statement, driven by the list of their ids: a
        // statement per note cost more in its reset and cursors than in its two lookups, and `IN (list)`
        // would build a temporary table for every search.
        groups.reserve(kept);
        std::string ids = "[";
        for (std::size_t i = 0; i < kept; ++i) {
            if (i > 0) ids += ',';
            ids += std::to_string(candidates[i].id);
            groupOfFile.emplace(candidates[i].id, groups.size());
            groups.push_back(SearchFileGroup{{}, std::string(rootPath_), false,
                                             candidates[i].rank.value_or(SearchFileGroup::kNameOnlyRank), {}});
        }
        ids += ']';
        std::string undescribed = "[";
        std::size_t rows = 0;
        c_.forEach(
            "SELECT f.id, f.path, f.filename, f.content_hash, f.modified_at, f.indexed_at,\n"
            "    l.content_hash = f.content_hash, l.lines, l.marker_lines\n"
            "FROM json_each(?) j\nJOIN files f ON f.id = j.value\nLEFT JOIN files_lines l ON l.file_id = f.id",
            {ids}, [&](const db::Row& row) {
                ++rows;
                SearchFileGroup& g = groups[groupOfFile.at(row.integer(0))];
                g.file = {row.integer(0), row.text(1), row.text(2), row.text(3), row.real(4), row.real(5)};
                g.matchesFilename = nameHoldsTerm(g.file.filename);
                std::optional<std::vector<LeadingHighlight::Line>> lines;
                if (!row.isNull(6) && row.integer(6) != 0 && row.type(7) == SQLITE_BLOB)
                    lines = highlighting.describedLines(g.file.id, bytesOf(row.blobView(7)),
                                                        bytesOf(row.blobView(8)));
                if (lines) g.excerpts = excerpts(std::move(*lines));
                else undescribed += (undescribed.size() > 1 ? "," : "") + std::to_string(g.file.id);
            });
        if (rows < kept && !everyRowLookedUp) continue;
        if (undescribed.size() > 1) {
            c_.forEach(
                "SELECT rowid, leading_highlight(files_fts, NULL)\nFROM files_fts\n"
                "WHERE files_fts MATCH ? AND rowid IN (SELECT value FROM json_each(?))",
                {ftsQuery, undescribed + "]"}, [&](const db::Row& row) {
                    groups[groupOfFile.at(row.integer(0))].excerpts = excerpts(row.optionalText(1).value_or(""));
                });
        }
        break;
    }

    for (const auto& term : terms) {
        for (auto& file : filesWithNameContaining(term)) {
            if (groupOfFile.contains(file.id)) continue;
            groupOfFile.emplace(file.id, groups.size());
            groups.push_back({std::move(file), std::string(rootPath_), true, SearchFileGroup::kNameOnlyRank, {}});
        }
    }

    sortGroups(groups);
    return groups;
}

std::vector<IndexedFile> KeywordSearch::filesWithNameContaining(std::string_view term) const {
    // SQLite's LIKE ignores ASCII case and nothing more, exactly what LOWER() on both sides would add, so the
    // name is compared as stored: calling LOWER() on every row made this scan four times slower.
    const std::string pattern = containsPattern(term);
    std::vector<IndexedFile> files;
    const auto add = [&](const db::Row& row) { files.push_back(IndexedFile::fromRow(row)); };
    // The trigram index offers every name holding the term's three-character pieces in a row (its case
    // folding covers LIKE's), in row order; LIKE then decides exactly as the scan would. A term too short for
    // a trigram, or a pattern LIKE refuses (which must fail as the scan fails), takes the scan. The pattern
    // is given as `? || ''`: a bare parameter on the right of LIKE makes SQLite prepare the statement again
    // for every new value (to plan with it), which cost more than the search itself.
    const bool likeAccepts =
        pattern.size() <= static_cast<std::size_t>(sqlite3_limit(c_.handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1));
    if (likeAccepts && codePointCount(term) >= 3) {
        c_.forEach(
            "SELECT f.* FROM files_name_trigram\nJOIN files f ON f.id = files_name_trigram.rowid\n"
            "WHERE files_name_trigram MATCH ? AND f.filename LIKE ? || '' ESCAPE '\\'\n"
            "ORDER BY files_name_trigram.rowid\nLIMIT 20",
            {text::doubleQuoted(term), pattern}, add);
    } else {
        c_.forEach("SELECT * FROM files\nWHERE filename LIKE ? || '' ESCAPE '\\'\nLIMIT 20", {pattern}, add);
    }
    return files;
}

std::vector<SearchResult> KeywordSearch::searchSnippets(const std::string& ftsQuery) const {
    std::vector<SearchResult> results;
    // snippet()'s text at a cost linear in a note's hits; snippet() itself is quadratic in them.
    LinearSnippet::registerOn(c_);
    c_.forEach(
        "SELECT f.*, linear_snippet(files_fts, 1, '<b>', '</b>', '…', 32) AS snippet\nFROM files_fts\n"
        "JOIN files f ON f.id = files_fts.rowid\nWHERE files_fts MATCH ?\nORDER BY bm25(files_fts)\nLIMIT 50",
        {ftsQuery}, [&](const db::Row& row) {
            results.push_back({IndexedFile::fromRow(row), row.optionalText("snippet").value_or("")});
        });
    return results;
}

}  // namespace ombrel
