// An FTS5 function of our own for the flat keyword search: linear_snippet(table, column, open, close,
// ellipsis, tokens) gives exactly the text SQLite's snippet() gives with the same arguments, at a cost linear
// in the row's hits. snippet() scores a window at every hit by walking every hit again, which took 8.6 s for a
// note of 1 MB and 34 s for 2 MB; here each window's score comes from two windows that slide forward over the
// hits once.
//
// The text is snippet()'s: the best window of `tokens` tokens, scored 1,000 for each distinct phrase in it and
// 1 for each further hit, centred on its hits, or starting at a sentence (after "." or ":") for 100 more (120
// at the text's start); its runs of overlapping hits wrapped in `open` and `close`, `ellipsis` before a window
// that does not start the text and after one that does not end it.
#pragma once

namespace ombrel::db {
class Connection;
}

namespace ombrel {

struct LinearSnippet {
    static constexpr const char* kName = "linear_snippet";
    // Registers the function on the connection (once per connection); raises db::DbError.
    static void registerOn(db::Connection& c);
};

}  // namespace ombrel
