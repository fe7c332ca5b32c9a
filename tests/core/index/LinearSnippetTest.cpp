// linear_snippet must give exactly snippet()'s text, row by row, on texts and queries generated to meet its
// rules: windows centred on hits or starting at sentences, runs of overlapping phrases, windows at either end.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/db/Connection.h"
#include "core/index/LinearSnippet.h"

namespace ombrel {
namespace {

struct Row {
    std::string builtin, ours;
};

std::vector<Row> bothSnippets(db::Connection& c, const std::string& query, int tokens) {
    const std::string args = ", 1, '<b>', '</b>', '…', " + std::to_string(tokens) + ")";
    std::vector<Row> out;
    c.forEach("SELECT snippet(t" + args + ", linear_snippet(t" + args + " FROM t WHERE t MATCH ? ORDER BY rowid",
              {query}, [&](const db::Row& r) { out.push_back({r.text(0), r.text(1)}); });
    return out;
}

std::unique_ptr<db::Connection> tableOf(const std::vector<std::string>& texts) {
    auto connection = std::make_unique<db::Connection>(":memory:");
    db::Connection& c = *connection;
    c.execute("CREATE VIRTUAL TABLE t USING fts5(filename, content, tokenize='porter unicode61')");
    for (std::size_t i = 0; i < texts.size(); ++i)
        c.execute("INSERT INTO t(rowid, filename, content) VALUES(?, ?, ?)",
                  {static_cast<std::int64_t>(i + 1), "name" + std::to_string(i % 3), texts[i]});
    LinearSnippet::registerOn(c);
    return connection;
}

TEST(LinearSnippet, GivesSnippetsTextOnGeneratedNotes) {
    const std::vector<std::string> pieces = {"alpha", "beta", "gamma", "delta", "alp", "betamax", "x", "y", "z",
                                             "q",     "r",    "s",     "t",     "u",   "v",       "é", "Ärger"};
    const std::vector<std::string> gaps = {" ", "  ", ". ", ": ", ".\n", "\n", ", ", " - ", ".", "\t:\r\n", "!"};
    std::mt19937 random(5);
    std::vector<std::string> texts;
    for (int n = 0; n < 300; ++n) {
        std::string text;
        const int words = 1 + static_cast<int>(random() % (n % 4 == 0 ? 400u : 60u));
        for (int i = 0; i < words; ++i)
            text += pieces[random() % pieces.size()] + gaps[random() % gaps.size()];
        texts.push_back(text);
    }
    auto c = tableOf(texts);
    const char* queries[] = {"alpha",         "alp*",           "\"alpha beta\"",     "alpha beta",
                             "alpha OR beta", "\"beta gamma\" alpha", "x y z",        "\"x y\" \"y z\"",
                             "name0 alpha",   "gamma OR \"delta delta\"", "b*", "ärger"};
    int rows = 0;
    for (const char* q : queries) {
        // Not a window of one token: SQLite 3.40 highlights the whole text for one that starts the text, a
        // fault later releases mended; the search asks for 32.
        for (int tokens : {32, 2, 5, 64}) {
            for (const Row& r : bothSnippets(*c, q, tokens)) {
                ++rows;
                EXPECT_EQ(r.ours, r.builtin) << q << " / " << tokens;
            }
        }
    }
    EXPECT_GT(rows, 1000);
}

TEST(LinearSnippet, HandPickedRows) {
    auto c = tableOf({"", "alpha", "one two. alpha three: four alpha", std::string(50, 'a') + " alpha",
                      "a b c d e f g h i j k l m n o p q r s t u v w x y z alpha. b c alpha alpha beta alpha"});
    for (const char* q : {"alpha", "name0", "name1 alpha", "\"alpha alpha\"", "alpha beta"})
        for (const Row& r : bothSnippets(*c, q, 4)) EXPECT_EQ(r.ours, r.builtin) << q;
}

}  // namespace
}  // namespace ombrel
