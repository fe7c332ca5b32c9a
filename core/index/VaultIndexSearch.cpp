// Keyword search over the full-text index: the grouped search with highlighted lines and file-name hits,
// and the flat search with snippets.
#include <sqlite3.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "core/index/VaultIndex.h"
#include "core/sys/Text.h"
#include "core/sys/Unicode.h"

namespace ombrel {

namespace {

constexpr std::size_t kMaxExcerpts = 5;
constexpr std::size_t kMaxExcerptCharacters = 200;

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

// An FTS5 string: inside double quotes every FTS5 operator is plain text.
std::string quotedForFts(std::string_view s) { return "\"" + replacingAll(std::string(s), "\"", "\"\"") + "\""; }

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
};

// Phrases are the stretches `"x…"` (at least one character between the quotes), found left to right; they
// are cut out with nothing in their place and every remaining word becomes a prefix part.
FtsQuery groupedQuery(std::string_view query) {
    FtsQuery phrases, prefixes;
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
        phrases.parts.push_back(quotedForFts(phrase));
        phrases.terms.push_back(text::lowercased(phrase));
        rest.append(query.substr(copiedUpTo, open - copiedUpTo));
        copiedUpTo = close + 1;
        open = query.find('"', copiedUpTo);
    }
    rest.append(query.substr(copiedUpTo));

    for (auto word : words(rest)) {
        prefixes.parts.push_back(quotedForFts(word) + "*");
        prefixes.terms.push_back(text::lowercased(word));
    }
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

std::string firstCharacters(std::string s, std::size_t count) {
    if (s.size() <= count) return s;  // never more characters than bytes
    const auto bounds = sys::graphemeBoundaries(s);
    if (bounds.size() > count + 1) s.resize(bounds[count]);
    return s;
}

// The highlighted lines, numbered from 1, markers removed; lines of the note that hold "<<" themselves count.
std::vector<MatchExcerpt> excerpts(std::string_view highlighted) {
    std::vector<MatchExcerpt> out;
    std::size_t start = 0;
    for (std::int64_t index = 0; out.size() < kMaxExcerpts && start <= highlighted.size(); ++index) {
        std::size_t end = highlighted.find('\n', start);
        if (end == std::string_view::npos) end = highlighted.size();
        const auto line = highlighted.substr(start, end - start);
        if (line.find("<<") != std::string_view::npos) {
            auto plain = replacingAll(replacingAll(std::string(line), "<<", ""), ">>", "");
            out.push_back({index + 1, firstCharacters(std::move(plain), kMaxExcerptCharacters)});
        }
        start = end + 1;
    }
    return out;
}

// Notes whose name holds a term first, then by bm25, then by path in the user's order without regard to case.
void sortGroups(std::vector<SearchFileGroup>& groups) {
    if (groups.size() < 2) return;
    // Under the C locale ICU picks en_US_POSIX, whose order is by code point with case first: use the root
    // order there, so that case is still ignored.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) throw std::runtime_error("no collator for the current locale");
    collator->setStrength(icu::Collator::SECONDARY);
    const auto pathOrder = [&](const std::string& a, const std::string& b) {
        UErrorCode s = U_ZERO_ERROR;
        return collator->compareUTF8(a, b, s) == UCOL_LESS;
    };
    std::stable_sort(groups.begin(), groups.end(), [&](const SearchFileGroup& a, const SearchFileGroup& b) {
        if (a.matchesFilename != b.matchesFilename) return a.matchesFilename;
        if (a.relevanceRank != b.relevanceRank) return a.relevanceRank < b.relevanceRank;
        return pathOrder(a.file.path, b.file.path);
    });
}

}  // namespace

std::vector<SearchFileGroup> VaultIndex::groupedSearch(std::string_view query) const {
    try {
        const std::string valid = sys::toValidUtf8(query);
        const auto trimmed = text::trimWhitespace(valid);
        if (trimmed.empty()) return {};
        const auto fts = groupedQuery(trimmed);
        if (fts.parts.empty()) return {};
        const std::string ftsQuery = joined(fts.parts);
        return dbPool_->read([&](db::Connection& c) { return groupedSearch(c, ftsQuery, fts.terms); });
    } catch (...) {
        return {};
    }
}

std::vector<SearchFileGroup> VaultIndex::groupedSearch(db::Connection& c, const std::string& ftsQuery,
                                                       const std::vector<std::string>& terms) const {
    std::vector<SearchFileGroup> groups;
    std::unordered_map<std::int64_t, std::size_t> groupOfFile;
    const auto nameHoldsTerm = [&](const std::string& filename) {
        const auto lower = text::lowercased(filename);
        return std::any_of(terms.begin(), terms.end(),
                           [&](const std::string& t) { return lower.find(t) != std::string::npos; });
    };

    c.forEach(
        "SELECT f.*, highlight(files_fts, 1, '<<', '>>') AS highlighted_content, bm25(files_fts) AS rank\n"
        "FROM files_fts\nJOIN files f ON f.id = files_fts.rowid\nWHERE files_fts MATCH ?\n"
        "ORDER BY bm25(files_fts)\nLIMIT 50",
        {ftsQuery}, [&](const db::Row& row) {
            SearchFileGroup g;
            g.file = IndexedFile::fromRow(row);
            g.vaultRootURL = rootURL_;
            g.matchesFilename = nameHoldsTerm(g.file.filename);
            g.relevanceRank = row.isNull("rank") ? SearchFileGroup::kNameOnlyRank : row.real("rank");
            g.excerpts = excerpts(row.optionalText("highlighted_content").value_or(""));
            groupOfFile.emplace(g.file.id, groups.size());
            groups.push_back(std::move(g));
        });

    for (const auto& term : terms) {
        for (auto& file : filesWithNameContaining(c, term)) {
            if (groupOfFile.contains(file.id)) continue;
            groupOfFile.emplace(file.id, groups.size());
            groups.push_back({std::move(file), rootURL_, true, SearchFileGroup::kNameOnlyRank, {}});
        }
    }

    sortGroups(groups);
    return groups;
}

std::vector<IndexedFile> VaultIndex::filesWithNameContaining(db::Connection& c, std::string_view term) {
    // SQLite's LIKE ignores ASCII case and nothing more, exactly what LOWER() on both sides would add, so the
    // name is compared as stored: calling LOWER() on every row made this scan four times slower.
    const std::string pattern = containsPattern(term);
    std::vector<IndexedFile> files;
    const auto add = [&](const db::Row& row) { files.push_back(IndexedFile::fromRow(row)); };
    // The trigram index offers every name holding the term's three-character pieces in a row (its case folding
    // covers LIKE's), in row order; LIKE then decides exactly as the scan would. A term too short for a
    // trigram, or a pattern LIKE refuses (which must fail as the scan fails), takes the scan.
    const bool likeAccepts =
        pattern.size() <= static_cast<std::size_t>(sqlite3_limit(c.handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1));
    if (likeAccepts && codePointCount(term) >= 3) {
        c.forEach(
            "SELECT f.* FROM files_name_trigram\nJOIN files f ON f.id = files_name_trigram.rowid\n"
            "WHERE files_name_trigram MATCH ? AND f.filename LIKE ? ESCAPE '\\'\n"
            "ORDER BY files_name_trigram.rowid\nLIMIT 20",
            {quotedForFts(term), pattern}, add);
    } else {
        c.forEach("SELECT * FROM files\nWHERE filename LIKE ? ESCAPE '\\'\nLIMIT 20", {pattern}, add);
    }
    return files;
}

std::vector<SearchResult> VaultIndex::search(std::string_view query) const {
    try {
        if (query.empty()) return {};
        std::vector<std::string> parts;
        const std::string valid = sys::toValidUtf8(query);
        for (auto piece : words(valid)) parts.push_back(quotedForFts(piece) + "*");
        if (parts.empty()) return {};
        const std::string ftsQuery = joined(parts);
        return dbPool_->read([&](db::Connection& c) { return searchSnippets(c, ftsQuery); });
    } catch (...) {
        return {};
    }
}

std::vector<SearchResult> VaultIndex::searchSnippets(db::Connection& c, const std::string& ftsQuery) {
    std::vector<SearchResult> results;
    c.forEach(
        "SELECT f.*, snippet(files_fts, 1, '<b>', '</b>', '…', 32) AS snippet\nFROM files_fts\n"
        "JOIN files f ON f.id = files_fts.rowid\nWHERE files_fts MATCH ?\nORDER BY bm25(files_fts)\nLIMIT 50",
        {ftsQuery}, [&](const db::Row& row) {
            results.push_back({IndexedFile::fromRow(row), row.optionalText("snippet").value_or("")});
        });
    return results;
}

}  // namespace ombrel
