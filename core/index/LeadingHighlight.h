// leading_highlight(files_fts, rank): an FTS5 function of our own for the grouped keyword search. It gives the
// content column as highlight(files_fts, 1, '<<', '>>') gives it, cut after the KeywordSearch::kMaxExcerpts-th
// line that holds "<<": the lines after it never reach an excerpt. highlight() tokenizes the whole text of every
// matching note, the ones the LIMIT then drops included, which made long notes slow to search. Here a note that
// KeywordSearch::kMaxContentGroups notes already seen in the statement beat outright (a strictly smaller rank)
// gets NULL without its text being read, and tokenizing stops once the kept lines are complete.
#pragma once

namespace ombrel::db {
class Connection;
}

namespace ombrel {

struct LeadingHighlight {
    static constexpr const char* kName = "leading_highlight";

    // Registers the function on the connection, once per connection (again after it closed). Raises
    // db::DbError, or std::runtime_error when SQLite has no FTS5. Any thread.
    static void ensureRegistered(db::Connection& c);
};

}  // namespace ombrel
