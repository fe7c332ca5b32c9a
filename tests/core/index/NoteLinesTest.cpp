// The line descriptions behind the keyword search's excerpts: their token positions must be FTS5's own, or an
// excerpt would name the wrong line.
#include <gtest/gtest.h>

#include <random>

#include "core/db/Connection.h"
#include "core/index/NoteLines.h"

namespace ombrel {
namespace {

// Every line's number of tokens as FTS5 counts them in a table of the index's shape, one row per line.
std::vector<std::int64_t> tokensPerLineByFts5(const std::vector<std::string>& lines) {
    db::Connection c(":memory:");
    c.execute("CREATE VIRTUAL TABLE t USING fts5(content, tokenize='porter unicode61')");
    // The 'instance' form of fts5vocab has one row per token occurrence, with doc as the rowid, so
    // counting rows by doc gives each line's tokens, repeated words included.
    c.execute("CREATE VIRTUAL TABLE v USING fts5vocab(t, 'instance')");
    for (std::size_t i = 0; i < lines.size(); ++i)
        c.execute("INSERT INTO t(rowid, content) VALUES (?, ?)", {static_cast<std::int64_t>(i + 1), lines[i]});
    // A line without tokens has no row in the vocabulary and so no group in the query; its zero
    // comes from here.
    std::vector<std::int64_t> out(lines.size(), 0);
    c.forEach("SELECT doc, count(*) FROM v GROUP BY doc", {},
              [&](const db::Row& r) { out[static_cast<std::size_t>(r.integer(0) - 1)] = r.integer(1); });
    return out;
}

// Gives one line more than there are newlines: "" is one empty line, and "a\n" is "a" and "". A
// '\r' stays in its line and counts among its bytes.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t start = 0;;) {
        const auto end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

TEST(NoteLines, LinesAndTokenPositionsAreFts5s) {
    // Pieces where unicode61's boundaries are not plain ASCII ones: marks, other scripts, symbols, emoji,
    // apostrophes, underscores, digits, CR.
    const std::vector<std::string> pieces = {
        "word", "Wörd", "e\u0301t\u00e9", "日本語", "中文字", "\u2014", "naïve", "don't", "snake_case", "v1.2.3",
        "\U0001F600", "x", "<<", ">>", "a<<b", "\r", "\t", " ", "  ", "-", "©", "\u00a0", "ﬁ", "Ⅻ", "١٢٣", "",
        "\u200d", "ü\u0308", "Ünïcödé", "42", "--", "#tag", "[[link]]"};
    // A fixed seed, so that a failure can be repeated.
    std::mt19937 random(11);
    std::string text;
    for (int line = 0; line < 150; ++line) {
        const int words = line % 17 == 0 ? 0 : static_cast<int>(random() % 12);
        // One piece in four gets no space after it, so neighbouring pieces can run together and
        // form boundaries that no single piece has.
        for (int w = 0; w < words; ++w) text += pieces[random() % pieces.size()] + (random() % 4 ? " " : "");
        if (line % 41 == 0) text += std::string(5000, 'q');  // a line longer than a block's usual bytes
        // No newline after the last line, or splitLines would give a 151st, empty one.
        if (line + 1 < 150) text += '\n';
    }
    const auto lines = splitLines(text);
    const auto expected = tokensPerLineByFts5(lines);

    StandaloneTokenizer tokenizer;
    const auto described = NoteLines::of(text, tokenizer.pieceTokenizer());
    ASSERT_TRUE(described);
    const NoteLines::Reader reader(described->lines);
    ASSERT_TRUE(reader.valid());
    // Both run on over the whole text: byte is where the current line starts, token the position
    // of the next token counted from the text's first.
    std::uint32_t byte = 0, token = 0;
    for (std::uint32_t i = 0; i < lines.size(); ++i) {
        const auto line = reader.line(i);
        ASSERT_TRUE(line) << i;
        // A Line is its number from 0, its first byte and its length in bytes without the newline;
        // that newline is the 1 added to byte below.
        EXPECT_EQ(*line, (NoteLines::Line{i, byte, static_cast<std::uint32_t>(lines[i].size())})) << i;
        for (std::int64_t t = 0; t < expected[i]; ++t) EXPECT_EQ(reader.lineOfToken(token++), line) << i << " " << t;
        byte += static_cast<std::uint32_t>(lines[i].size()) + 1;
    }
    EXPECT_FALSE(reader.lineOfToken(token)) << "no token after the last";
    EXPECT_FALSE(reader.line(static_cast<std::uint32_t>(lines.size())));

    // A cursor answers as lineOfToken does, whether the positions ascend (every token, then every fifth, then
    // across blocks), repeat, go back, or run past the last token and come back.
    std::vector<std::vector<std::uint32_t>> walks(4);
    for (std::uint32_t t = 0; t < token; ++t) walks[0].push_back(t);
    for (std::uint32_t t = 0; t < token; t += 5) walks[1].push_back(t);
    // Starts again from 0 after the steps of five, so this walk also goes back once before its
    // long strides.
    for (std::uint32_t t = 0; t < token; t += 97) walks[1].push_back(t);
    // The modulus reaches token + 2, so some positions lie past the last token, which is token -
    // 1.
    for (int i = 0; i < 300; ++i) walks[2].push_back(static_cast<std::uint32_t>(random() % (token + 3)));
    walks[3] = {3, 3, 2, token - 1, token, token + 7, 0, token - 1, 1};
    for (std::size_t w = 0; w < walks.size(); ++w) {
        // One cursor serves a whole walk, since what it keeps from earlier positions is what could
        // make a later answer wrong; the reader's own lookup is the reference.
        NoteLines::Reader::Cursor cursor(reader);
        for (const auto position : walks[w])
            ASSERT_EQ(cursor.lineOfToken(position), reader.lineOfToken(position)) << w << " " << position;
    }

    std::vector<std::uint32_t> markers;
    for (std::size_t i = 0; i < NoteLines::markerCount(described->markerLines); ++i)
        markers.push_back(NoteLines::markerAt(described->markerLines, i));
    std::vector<std::uint32_t> expectedMarkers;
    // A line is expected once however many "<<" it holds, in ascending order; a lone ">>" does not
    // count.
    for (std::uint32_t i = 0; i < lines.size(); ++i)
        if (lines[i].find("<<") != std::string::npos) expectedMarkers.push_back(i);
    EXPECT_EQ(markers, expectedMarkers);
}

TEST(NoteLines, TextsThatCannotBeDescribedAndDamagedForms) {
    StandaloneTokenizer tokenizer;
    // The length is given because a string built from the literal alone would end at the NUL and
    // hold just "a".
    EXPECT_FALSE(NoteLines::of(std::string("a\0b", 3), tokenizer.pieceTokenizer())) << "a NUL byte";

    // An empty text can still be described: it is one line of no bytes, and no token position has
    // an answer.
    const auto empty = NoteLines::of("", tokenizer.pieceTokenizer());
    ASSERT_TRUE(empty);
    EXPECT_EQ(NoteLines::Reader(empty->lines).line(0), (NoteLines::Line{0, 0, 0}));
    EXPECT_FALSE(NoteLines::Reader(empty->lines).lineOfToken(0));
    const NoteLines::Reader emptyReader(empty->lines);
    EXPECT_FALSE(NoteLines::Reader::Cursor(emptyReader).lineOfToken(0));

    const auto described = NoteLines::of("one two\nthree", tokenizer.pieceTokenizer());
    ASSERT_TRUE(described);
    // Nothing at all, a few bytes, and all but the last byte: even one missing byte must make
    // every lookup come back empty rather than answer from what is left.
    for (std::size_t cut : {std::size_t{0}, std::size_t{7}, described->lines.size() - 1}) {
        const NoteLines::Reader reader(std::string_view(described->lines).substr(0, cut));
        EXPECT_FALSE(reader.lineOfToken(2)) << cut;
        EXPECT_FALSE(NoteLines::Reader::Cursor(reader).lineOfToken(2)) << cut;
        EXPECT_FALSE(reader.line(1)) << cut;
    }
    EXPECT_EQ(NoteLines::Reader(described->lines).lineOfToken(2), (NoteLines::Line{1, 8, 5}));
}

}  // namespace
}  // namespace ombrel
