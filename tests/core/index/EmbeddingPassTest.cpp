// The embedding pass over real notes indexed by the real indexing pass, in-process and through ombrel-probe.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <thread>

#include <sys/stat.h>

#include "core/embedding/SentenceEncoder.h"
#include "core/index/VectorCodeFile.h"
#include "core/sys/Clock.h"
#include "tests/core/index/IndexedVault.h"
#include "tests/support/FetchedPackages.h"

namespace ombrel {
namespace {

#define REQUIRE_MODEL() OMBREL_SKIP_UNLESS_FETCHED(EmbeddingSupport::sharedModel(), "the embedding model")

struct ChunkRow {
    std::int64_t chunkIndex;
    std::string text;
    // The floats as stored, 4 bytes each; EmbeddingSupport::floats turns them back into numbers.
    std::vector<std::byte> vector;
    double createdAt;
};

// Joins on the file's path, so a path that is not indexed gives an empty list rather than an
// error. Check the size or use at() before reading a row.
std::vector<ChunkRow> chunkRows(test::IndexedVault& v, const std::string& path) {
    std::vector<ChunkRow> rows;
    v.database().read([&](db::Connection& c) {
        c.forEach(
            "SELECT chunk_index, chunk_text, vector, created_at FROM chunk_embeddings c JOIN files f ON f.id = c.file_id "
            "WHERE f.path = ? ORDER BY chunk_index",
            {path}, [&](const db::Row& r) { rows.push_back({r.integer(0), r.text(1), r.blob(2), r.real(3)}); });
    });
    return rows;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(EmbeddingPass, WritesOneUnitVectorPerChunkAfterTheFileName) {
    REQUIRE_MODEL();
    test::IndexedVault v;
    v.vault.write("Front.md", "---\ntitle: Front\n---\nBrake pads are worn.\n\nThe car needs a service.");
    // The first paragraph is one character over the longest chunk and the second fits exactly. The
    // expected rows below show the 513th "a" in no chunk.
    v.vault.write("Long.md", repeat("a", 513) + "\n\n" + repeat("b", 512));
    v.vault.write("Empty.md", "");
    v.pass();
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    // The result counts files, not chunks: 3 here, although 7 rows are written.
    EXPECT_EQ(v.index.embedMissing([&](std::int64_t visited, std::int64_t total) { progress.emplace_back(visited, total); }), 3);
    EXPECT_EQ(progress.size(), 3u);
    // Progress is reported once per file, counting from 1 up to the total: (1, 3), (2, 3), (3, 3).
    for (std::size_t i = 0; i < progress.size(); ++i) EXPECT_EQ(progress[i], std::make_pair(std::int64_t(i + 1), std::int64_t(3)));

    auto front = chunkRows(v, "Front.md");
    ASSERT_EQ(front.size(), 3u);
    // created_at is stored as Unix time less this offset, so the current time needs the same shift
    // before the two compare.
    const double now = sys::unixNow() - 978307200.0;
    for (std::size_t i = 0; i < front.size(); ++i) {
        EXPECT_EQ(front[i].chunkIndex, std::int64_t(i));
        ASSERT_EQ(front[i].vector.size(), 4u * embedding::SentenceEncoder::kDimension);
        double norm = 0;
        for (float x : EmbeddingSupport::floats(front[i].vector)) norm += double(x) * x;
        EXPECT_NEAR(std::sqrt(norm), 1.0, 1e-5);
        EXPECT_NEAR(front[i].createdAt, now, 5.0);
        // All rows of a note carry exactly the same time, not merely close ones.
        EXPECT_EQ(front[i].createdAt, front[0].createdAt);
    }
    // Entry 0 is the file's name without its extension, and the paragraphs follow from 1. The
    // front matter makes no chunk of its own.
    EXPECT_EQ(front[0].text, "Front");
    EXPECT_EQ(front[1].text, "Brake pads are worn.");
    EXPECT_EQ(front[2].text, "The car needs a service.");

    auto longRows = chunkRows(v, "Long.md");
    ASSERT_EQ(longRows.size(), 3u);
    EXPECT_EQ(longRows[1].text, repeat("a", 512));
    EXPECT_EQ(longRows[2].text, repeat("b", 512));
    auto empty = chunkRows(v, "Empty.md");
    // An empty note still gets the row for its name. The pass counts it as embedded and does not
    // list it again.
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].chunkIndex, 0);

    // Everything current: nothing listed, nothing written.
    EXPECT_EQ(v.index.embedMissing(), 0);
    // The nearest chunk to a paraphrase is the paragraph it paraphrases.
    auto query = EmbeddingSupport::embed("my brakes are making a grinding noise");
    ASSERT_TRUE(query);
    auto hits = v.index.semanticSearch(*query, 30);
    // 3 rows for Front, 3 for Long and 1 for Empty. The limit of 30 is above that, so every chunk
    // comes back, however far from the query, and only the order is tested.
    ASSERT_EQ(hits.size(), 7u);
    EXPECT_EQ(hits[0].chunkText, "Brake pads are worn.");
    EXPECT_EQ(hits[0].filePath, "Front.md");
}

TEST(EmbeddingPass, ReembedsChangedFilesSkipsUnreadableOnesAndNeedsAModel) {
    REQUIRE_MODEL();
    test::IndexedVault v;
    v.vault.write("A.md", "first version");
    v.vault.write("Bad.md", "fine for now");
    v.pass();
    // With nullptr nothing is written and nothing is marked as done: the plain call two lines down
    // still finds both files to embed.
    EXPECT_EQ(v.index.embedMissing(nullptr), 0);
    EXPECT_TRUE(v.column("SELECT id FROM chunk_embeddings").empty());
    EXPECT_EQ(v.index.embedMissing(), 2);

    v.vault.write("A.md", "second version");
    v.vault.write("Bad.md", "changed");
    // The indexing pass has to run in between, since it records the changed contents that make
    // both files due for embedding again.
    v.pass();
    // Unreadable as UTF-8 by the time the pass reads it: skipped, its old rows kept, listed again next time.
    v.vault.write("Bad.md", std::string("broken \xff bytes"));
    EXPECT_EQ(v.index.embedMissing(), 1);
    EXPECT_EQ(chunkRows(v, "A.md").at(1).text, "second version");
    EXPECT_EQ(chunkRows(v, "Bad.md").at(1).text, "fine for now");
    // Only Bad.md is still listed. Had the failed read marked it as done, its outdated rows would
    // stay for good.
    EXPECT_EQ(v.index.read([](const VaultStores& s) { return s.vectors().filesNeedingEmbeddings(); }).size(), 1u);
}

TEST(EmbeddingPass, AnotherModelsVectorsAreReplacedAndNotSearched) {
    REQUIRE_MODEL();
    test::IndexedVault v;
    v.vault.write("One.md", "one");
    v.vault.write("Two.md", "two");
    v.pass();
    EXPECT_EQ(v.index.embedMissing(), 2);
    EXPECT_EQ(v.column("SELECT value FROM embedding_meta ORDER BY key"),
              (std::vector<std::string>{"512", embedding::SentenceEncoder::kIdentity}));

    // Changes the recorded model behind the index's back while rows and file hashes stay as they
    // were, so the model's name alone must make the vectors count as outdated.
    v.database().write([](db::Connection& c) { c.execute("UPDATE embedding_meta SET value = 'old' WHERE key = 'model'"); });
    auto query = *EmbeddingSupport::embed("one");
    // The four old rows are still in the table; the search has to ignore them, as vectors of two
    // models cannot be compared.
    EXPECT_TRUE(v.index.semanticSearch(query, 30).empty());
    EXPECT_EQ(v.index.embedMissing(), 2);  // every file again, though the hashes did not change
    EXPECT_EQ(v.column("SELECT value FROM embedding_meta WHERE key = 'model'"),
              std::vector<std::string>{embedding::SentenceEncoder::kIdentity});
    // Two files with two rows each, the name and the one paragraph. More would mean that the old
    // rows were not replaced.
    EXPECT_EQ(v.index.semanticSearch(query, 30).size(), 4u);
}

// Asked to stop (the app's quit), the pass writes the notes whose entries were all embedded and ends: none is written
// in part, and the next pass embeds the rest. A pass asked to stop before it starts writes nothing.
TEST(EmbeddingPass, AStoppedPassWritesOnlyWholeNotesAndLeavesTheRestListed) {
    REQUIRE_MODEL();
    test::IndexedVault v;
    // Two entries a note (its name, its paragraph): more notes than the pass embeds in one go.
    const int notes = 16 * int(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 0; i < notes; ++i) {
        v.vault.write("N" + std::to_string(i) + ".md", "Paragraph of note " + std::to_string(i));
    }
    v.pass();

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_EQ(v.index.embedMissing({}, stopped.get_token()), 0);
    EXPECT_TRUE(v.column("SELECT id FROM chunk_embeddings").empty());

    std::stop_source quit;
    // The stop is requested from inside the first progress call, when part of the work is already
    // done. How many notes get written depends on the machine, so only the bounds are checked:
    // more than none, fewer than all.
    const std::int64_t first = v.index.embedMissing([&](std::int64_t, std::int64_t) { quit.request_stop(); },
                                                    quit.get_token());
    EXPECT_GT(first, 0);
    EXPECT_LT(first, notes);
    // One result row for each note that has entries, so the number of rows is the number of notes
    // written, and a value other than 2 would be a note written in part.
    const auto rowsPerNote = v.column("SELECT count(*) FROM chunk_embeddings GROUP BY file_id");
    EXPECT_EQ(std::int64_t(rowsPerNote.size()), first);
    for (const std::string& rows : rowsPerNote) EXPECT_EQ(rows, "2");
    EXPECT_EQ(v.index.embedMissing(), notes - first);
}

// ombrel-probe with HOME pointing at `home`; its JSON output.
nlohmann::json probe(const std::string& arguments) {
    int status = -1;
    auto out = test::runCommand(test::shellQuote(OMBREL_PROBE_PATH) + " " + arguments, &status);
    EXPECT_EQ(status, 0) << out;
    // Parsing with exceptions off gives a discarded value for output that is not JSON; a later
    // at() on it throws and fails the test.
    return nlohmann::json::parse(out, nullptr, false);
}

// Skips the newlines at the end, then takes what follows the newline before that: "a\nb\n" gives
// "b". Text without an inner newline is returned from its start, and text of newlines alone gives
// "".
std::string lastLine(const std::string& text) {
    auto end = text.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    auto start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

TEST(EmbeddingPass, ProbeCountsFilesListedAndWritten) {
    REQUIRE_MODEL();
    test::ScopedHome home;
    test::TempDir vault;
    for (int i = 1; i <= 5; ++i) vault.write("n" + std::to_string(i) + ".md", "Note number " + std::to_string(i));
    const std::string v = test::shellQuote(vault.path());
    probe("index " + v);
    // Deleted without another indexing pass, so the index still lists all five notes and the
    // embedding pass finds two of them gone.
    std::filesystem::remove(vault / "n2.md");
    std::filesystem::remove(vault / "n4.md");

    const std::string logFile = probe("log start").at("file");
    // Counts the notes written, while the log line also gives those listed: 3 of 5 now. The two
    // missing ones stay listed, hence 0 of 2 on the next run.
    EXPECT_EQ(probe("embed " + v).at("embedded"), 3);
    EXPECT_TRUE(lastLine(test::readAll(logFile)).ends_with("VaultIndex: embedded 3/5 files"));
    EXPECT_EQ(probe("embed " + v).at("embedded"), 0);
    EXPECT_TRUE(lastLine(test::readAll(logFile)).ends_with("VaultIndex: embedded 0/2 files"));

    auto result = probe("semantic " + v + " 'note number three' 2");
    ASSERT_EQ(result.at("hits").size(), 2u);
    EXPECT_EQ(result["hits"][0]["chunkText"], "Note number 3");
}

// Tells a replaced file from one left alone: a new file put in the old one's place has another
// inode, even with the same contents. A missing file gives 0.
std::uint64_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Whether a fresh index (as a new process has) finds the saved codes current: its warm-up then leaves them.
bool codesCurrent(const std::string& vault, const std::string& indexes, const std::string& codes) {
    // Taken before the index opens. A file that the warm-up itself creates then fails the test for
    // 0, and one that it replaces fails the comparison, which runs after the warm-up because &&
    // goes from left to right.
    const std::uint64_t before = inodeOf(codes);
    VaultIndex fresh(vault, indexes);
    return fresh.warmSemanticSearch(embedding::SentenceEncoder::kDimension) && before != 0 && inodeOf(codes) == before;
}

// A pass that wrote vectors saves the semantic search's codes beside the index, as the app runs it and through
// ombrel-probe: only ParvaneMCP's warm-up saved them, so its first search after every pass read every row.
TEST(EmbeddingPass, SavesTheSearchCodesForTheNextProcess) {
    REQUIRE_MODEL();
    {
        test::IndexedVault v;
        v.vault.write("Car.md", "Brake pads are worn.\n\nThe car needs a service.");
        v.vault.write("Bread.md", "Sourdough bread rises overnight.");
        v.pass();
        const std::string codes = VectorCodeFile::pathFor(v.index.databaseFile());
        ASSERT_EQ(v.index.embedMissing(), 2);
        // Opens a second index on the same folders while the first is still open, so the codes
        // must come from the saved file and not from memory.
        EXPECT_TRUE(codesCurrent(v.vault.path(), v.indexes.path(), codes));
    }
    test::ScopedHome home;
    test::TempDir vault;
    vault.write("one.md", "The first note.");
    const std::string v = test::shellQuote(vault.path());
    probe("index " + v);
    const std::string codes = VectorCodeFile::pathFor(probe("db-path " + v).at("path"));
    // Worked out in this process, yet it matches the probe's folder because both use the HOME that
    // ScopedHome set.
    const std::string indexes = VaultIndex::indexDirectory();
    EXPECT_EQ(probe("embed " + v).at("embedded"), 1);
    EXPECT_TRUE(codesCurrent(vault.path(), indexes, codes));
    // Read after codesCurrent, which has just shown that its warm-up left the file in place, so a
    // different inode later comes from the second embedding pass.
    const std::uint64_t first = inodeOf(codes);
    vault.write("two.md", "The second note.");
    probe("index " + v);
    EXPECT_EQ(probe("embed " + v).at("embedded"), 1);
    EXPECT_NE(inodeOf(codes), first) << "saved again with the new note's vectors";
    EXPECT_TRUE(codesCurrent(vault.path(), indexes, codes));
}

}  // namespace
}  // namespace ombrel
