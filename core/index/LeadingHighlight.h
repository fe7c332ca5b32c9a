// leading_highlight(files_fts, rank [, content_hash]): an FTS5 function of our own for the grouped keyword
// search. Its answer gives the excerpt lines of a row exactly as the lines holding "<<" of
// highlight(files_fts, 1, '<<', '>>') give them, the first KeywordSearch::kMaxExcerpts of them and nothing
// after; highlight() tokenizes the whole text of every matching note, the ones the LIMIT then drops included,
// which made long notes slow to search. Here a row that KeywordSearch::kMaxContentGroups rows already seen in
// the statement beat outright (a strictly smaller rank) gets NULL without its text being read. Otherwise:
// - inside a Session, for a note whose line description (NoteLines, table `files_lines`) was made for the
//   given content hash, a blob naming the excerpt lines: the lines of the matches are found from the token
//   positions FTS5 gives, without reading the text; Session::lines reads just those lines for the rows kept;
// - else the content column as highlight() gives it, cut after the last line that makes an excerpt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <queue>
#include <span>
#include <string>
#include <vector>

struct sqlite3_stmt;
struct sqlite3_blob;

namespace ombrel::db {
class Connection;
}

namespace ombrel {

struct LeadingHighlight {
    static constexpr const char* kName = "leading_highlight";

    // Registers the function on the connection, once per connection (again after it closed). Raises
    // db::DbError, or std::runtime_error when SQLite has no FTS5. Any thread.
    static void ensureRegistered(db::Connection& c);

    // One excerpt line: its number (from 0) and its text as stored, no markers added.
    struct Line {
        std::int64_t index = 0;
        std::string text;
    };

    // One statement's use of the function on a connection, on the thread that runs the statement: while the
    // object lives, the function on this connection answers with line blobs where it can. Registers the
    // function first. The statement must be done before the session ends.
    class Session {
    public:
        explicit Session(db::Connection& c);
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

        // The excerpt lines a blob answer names, read from the note's stored text. Raises db::DbError.
        std::vector<Line> lines(std::int64_t fileId, std::span<const std::byte> answer);

        struct Parts;

    private:
        db::Connection& c_;
        Parts* parts_;
    };
};

}  // namespace ombrel
