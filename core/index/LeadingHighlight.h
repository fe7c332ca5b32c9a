// FTS5 functions of our own for the grouped keyword search, which gives each note the lines holding "<<" of
// highlight(files_fts, 1, '<<', '>>') as its excerpts, the first KeywordSearch::kMaxExcerpts of them.
// highlight() tokenizes the whole text of every matching note, the ones the LIMIT then drops included, which made
// long notes slow to search. Each function passes over a row that KeywordSearch::kMaxContentGroups rows already
// seen in the statement beat outright (a strictly smaller rank), without reading its text: leading_highlight
// gives NULL for it, the other two keep no runs of it.
// - excerpt_runs(files_fts, rank), inside a Session: gives the rank back and keeps where the row's runs of
//   matches start, in token positions; with the note's line description (NoteLines), Session::describedLines
//   then finds and reads just the excerpt lines, without tokenizing or reading the rest of the note.
// - one_term_runs(files_fts), inside a Session, for a query of one phrase: excerpt_runs without the rank given;
//   instead it gives bm25's part of the row before the phrase's idf, which needs the number of rows holding the
//   phrase. That is the number of rows the statement gives, so bm25's own count, a second pass over the index
//   for every query, is not needed: oneTermRank makes the rank bm25 gives from the part and that number.
// - leading_highlight(files_fts, rank): the content column as highlight() gives it, cut after the last line that
//   makes an excerpt, for the notes without a current description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/index/NoteLines.h"

namespace ombrel::db {
class Connection;
}

namespace ombrel {

struct LeadingHighlight {
    static constexpr const char* kName = "leading_highlight";
    static constexpr const char* kRunsName = "excerpt_runs";
    static constexpr const char* kOneTermRunsName = "one_term_runs";

    // bm25() of a row of a one-phrase query, bit for bit, from what one_term_runs gave for it, the table's rows
    // and the rows holding the phrase.
    static double oneTermRank(double part, std::int64_t rows, std::int64_t matchingRows);

    // One excerpt line: its number (from 0) and its text as stored, no markers added.
    struct Line {
        std::int64_t index = 0;
        std::string text;
    };

    // One grouped search's use of the functions on a connection, on the thread that runs it: the rows seen and
    // the runs kept belong to it. Registers the functions first. Statements using them must be done before the
    // session ends.
    class Session {
    public:
        explicit Session(db::Connection& c);
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

        // The excerpt lines of a note that excerpt_runs kept runs of, given its line description; none when the
        // description does not fit them. Raises db::DbError when the text cannot be read.
        std::optional<std::vector<Line>> describedLines(std::int64_t fileId, std::string_view lines,
                                                        std::string_view markerLines);
        // Whether excerpt_runs kept the runs of this row. A row it passed over was beaten outright by
        // KeywordSearch::kMaxContentGroups rows before it, so it cannot be among the statement's best.
        bool keptRunsOf(std::int64_t rowId) const;
        // The table's rows as one_term_runs read them; -1 before it ran.
        std::int64_t rowCount() const;

        struct Parts;

    private:
        std::vector<Line> readLines(std::int64_t fileId, std::span<const NoteLines::Line> lines);

        db::Connection& c_;
        Parts* parts_;
    };
};

}  // namespace ombrel
