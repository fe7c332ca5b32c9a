// Keyword (full-text) search over a vault index's FTS5 table: the grouped search, one group per note with up to
// five highlighted lines and the notes whose file name holds a term, and the flat search with FTS5 snippets.
// Every piece of the user's text ends up inside FTS5 double quotes, so FTS5 syntax in it is searched as text.
//
// A store borrows the connection of one block of the vault index (VaultIndex::read or write) and lives no
// longer than the block; it owns nothing. It is used only on the thread that runs the block; it never writes.
// Failure: the bodies raise the database's error (db::DbError) when a statement fails (an FTS5 query FTS5
// rejects, a LIKE pattern SQLite refuses, a busy or damaged database, a missing table) and log nothing; the
// query builders are pure and never fail.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/index/KeywordSearchResults.h"

namespace ombrel::db {
class Connection;
}

namespace ombrel {

class KeywordSearch {
public:
    static constexpr std::size_t kMaxExcerpts = 5;
    static constexpr std::size_t kMaxExcerptCharacters = 200;
    static constexpr std::size_t kMaxContentGroups = 50;
    static constexpr std::size_t kMaxNameGroupsPerTerm = 20;
    // At most this many distinct parts in a query; a longer query finds nothing (ParvaneMCP answers it with an
    // error naming the limit). FTS5 orders each matching row's hits across all parts, which costs time that
    // grows with the parts times the hits.
    static constexpr std::size_t kMaxQueryParts = 256;

    // `rootPath` is the index's root as it was opened; it names the vault of every group.
    KeywordSearch(db::Connection& c, std::string_view rootPath) : c_(c), rootPath_(rootPath) {}

    // The FTS5 query of the grouped search and its lower-cased terms, in the same order: every phrase in double
    // quotes (cut out of the text, nothing in its place) as an exact phrase, then every remaining word (split at
    // horizontal white space) as a prefix; a part written again is left out (all must match anyway). None when
    // the text is blank or yields no part. Bytes that are not UTF-8 are read as U+FFFD.
    struct GroupedQuery {
        std::string fts;
        std::vector<std::string> terms;
    };
    static std::optional<GroupedQuery> groupedQuery(std::string_view text);
    // The FTS5 query of the flat search: every word a prefix, quotes doubled and not phrases, a repeated word
    // once. None for an empty text or one of only spaces and tabs.
    struct FlatQuery {
        std::string fts;
        std::size_t parts = 0;
    };
    static std::optional<FlatQuery> flatQuery(std::string_view text);
    // The FTS5 query of a question in plain words: its content words joined by OR, each a whole word in double
    // quotes (the index's stemmer matches its other forms). Words are runs of letters, digits and marks, as the
    // index's tokenizer cuts them. The question's function words (kQuestionStopWords, compared lower-cased) are
    // left out, unless it holds no other word, when every word counts. A repeated word once. None when the
    // question holds no word.
    static std::optional<FlatQuery> questionQuery(std::string_view question);
    // English function words (articles, pronouns, prepositions, conjunctions, auxiliary and modal verbs,
    // question words) and the pieces a contraction is cut into ("don't" gives "don" and "t"): words that say
    // what is asked, not what it is about, and that would otherwise rank every note holding them.
    static const std::vector<std::string_view> kQuestionStopWords;

    // The grouped search's body: the best kMaxContentGroups notes by bm25 with their excerpts, then per term the
    // first kMaxNameGroupsPerTerm notes whose file name holds it, sorted: name matches first, then by bm25, then
    // by path in the user's order without regard to case.
    std::vector<SearchFileGroup> groupedSearch(const std::string& ftsQuery, const std::vector<std::string>& terms) const;
    // The flat search's body: at most 50 notes with their snippets, best first.
    std::vector<SearchResult> searchSnippets(const std::string& ftsQuery) const;
    // The name pass of the grouped search: the first kMaxNameGroupsPerTerm notes in row order whose file name
    // holds `term`, ASCII case ignored and LIKE wildcards taken literally.
    std::vector<IndexedFile> filesWithNameContaining(std::string_view term) const;

private:
    db::Connection& c_;
    std::string_view rootPath_;
};

}  // namespace ombrel
