// How the rows of an index sit in its file: a chunk row (a 2 KB vector and its text) took a 4 KB page of its own,
// half of it empty. New indexes get 16 KB pages; an index made before is rewritten by the next embedding pass,
// keeping every row, but only while nothing else has the file open.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/embedding/SentenceEncoder.h"
#include "core/sys/Clock.h"
#include "tests/core/embedding/Paraphrases.h"
#include "tests/core/index/IndexedVault.h"
#include "tests/support/FetchedPackages.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;

#define REQUIRE_MODEL() OMBREL_SKIP_UNLESS_FETCHED(EmbeddingSupport::sharedModel(), "the embedding model")

using test::kParaphrases;

int pageSize(const std::string& database) {
    return static_cast<int>(db::Connection(database).scalarInteger("PRAGMA page_size").value_or(0));
}

// Leaf pages of the chunk table and its rows.
std::pair<std::int64_t, std::int64_t> chunkLeavesAndRows(const std::string& database) {
    db::Connection c(database);
    return {c.scalarInteger("SELECT count(*) FROM dbstat WHERE name = 'chunk_embeddings' AND pagetype = 'leaf'").value_or(0),
            c.scalarInteger("SELECT count(*) FROM chunk_embeddings").value_or(0)};
}

// Every stored row that is the user's or costs a model to make, as text.
std::vector<std::string> keptRows(const std::string& database) {
    std::vector<std::string> rows;
    db::Connection c(database);
    c.forEach("SELECT id, file_id, chunk_index, chunk_text, hex(vector), content_hash, created_at FROM chunk_embeddings "
              "ORDER BY id",
              {}, [&](const db::Row& r) {
                  std::string row;
                  for (int i = 0; i < r.columnCount(); ++i) row += r.text(i) + "|";
                  rows.push_back(row);
              });
    c.forEach("SELECT * FROM edit_proposals ORDER BY id", {}, [&](const db::Row& r) {
        std::string row;
        for (int i = 0; i < r.columnCount(); ++i) row += r.text(i) + "|";
        rows.push_back(row);
    });
    return rows;
}

std::vector<std::vector<SemanticHit>> answers(const VaultIndex& index) {
    std::vector<std::vector<SemanticHit>> out;
    for (const auto& [question, note] : kParaphrases)
        out.push_back(index.semanticSearch(*EmbeddingSupport::embed(question), 30));
    return out;
}

EditProposal proposal(const std::string& path) {
    EditProposal p;
    p.id = EditProposal::newId();
    p.kind = EditProposal::Kind::edit;
    p.path = path;
    p.oldContent = "old";
    p.newContent = "new";
    p.createdAt = sys::referenceNow();
    p.source = EditProposal::Source::mcp;
    p.state = EditProposal::State::pending;
    return p;
}

// A process other than this one that holds a database open until it is let go.
class OtherProcess {
public:
    OtherProcess(const std::string& database, const std::string& marker) {
        shell_ = ::popen(("sqlite3 " + test::shellQuote(database) + " >/dev/null").c_str(), "w");
        std::fprintf(shell_, "SELECT count(*) FROM files;\n.system touch %s\n", test::shellQuote(marker).c_str());
        std::fflush(shell_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~OtherProcess() { letGo(); }
    void letGo() {
        if (shell_) ::pclose(shell_);  // its input ends: it closes the database and exits, and pclose waits
        shell_ = nullptr;
    }

private:
    FILE* shell_ = nullptr;
};

TEST(IndexPages, ANewIndexPacksItsChunkRows) {
    test::IndexedVault v;
    EXPECT_EQ(pageSize(v.index.databaseFile()), 16384);
    // Rows as the embedding pass writes them: a 2 KB vector, a paragraph and the note's hash.
    v.vault.write("a.md", "text");
    v.pass();
    const auto file = v.index.read([](const VaultStores& s) { return s.vectors().filesNeedingEmbeddings(); }).at(0);
    std::vector<EncodedChunk> chunks;
    for (int i = 0; i < 70; ++i)
        chunks.push_back({i, std::string(155, 'p'), EmbeddingSupport::Vector(embedding::SentenceEncoder::kDimension, 0.25f)});
    v.index.write([&](VaultStores& s) { s.vectors().writeEmbeddings(file, chunks); });
    const auto [leaves, rows] = chunkLeavesAndRows(v.index.databaseFile());
    EXPECT_EQ(rows, 70);
    EXPECT_LE(leaves * 6, rows) << "at least six rows to a page";
}

// The index made before is the same index rewritten with 4 KB pages, as every index was made until now.
TEST(IndexPages, TheEmbeddingPassRewritesAnIndexMadeBeforeKeepingVectorsProposalsAndAnswers) {
    REQUIRE_MODEL();
    test::IndexedVault made;
    int n = 0;
    for (const auto& [question, note] : kParaphrases) made.vault.write("note" + std::to_string(n++) + ".md", note);
    std::string paragraphs;
    for (int i = 0; i < 40; ++i) paragraphs += "Paragraph " + std::to_string(i) + " of a long note about gardens.\n\n";
    made.vault.write("long.md", paragraphs);
    made.pass();
    ASSERT_EQ(made.index.embedMissing(), 9);
    made.index.write([&](VaultStores& s) {
        s.proposals().insertProposal(proposal(made.vault / "note0.md"));
        s.proposals().insertProposal(proposal(made.vault / "long.md"));
    });

    const test::TempDir before;
    const std::string old = VaultIndex::databasePath(made.vault.path(), before.path());
    {
        db::Connection c(made.index.databaseFile());
        c.execute("PRAGMA page_size = 4096");
        c.execute("VACUUM INTO ?", {old});
    }
    db::Connection(old).execute("PRAGMA journal_mode = WAL");
    VaultIndex index(made.vault.path(), before.path());
    ASSERT_EQ(pageSize(old), 4096);
    const auto [oldLeaves, oldRows] = chunkLeavesAndRows(old);
    EXPECT_EQ(oldLeaves, oldRows) << "a row to a page, half of it empty";
    const auto rows = keptRows(old);
    const auto answered = answers(index);
    ASSERT_EQ(answered.size(), kParaphrases.size());
    for (std::size_t i = 0; i < answered.size(); ++i) {
        ASSERT_FALSE(answered[i].empty());
        EXPECT_EQ(answered[i][0].filePath, "note" + std::to_string(i) + ".md") << kParaphrases[i].first;
    }

    EXPECT_EQ(index.embedMissing(), 0);  // nothing to embed, but the file is rewritten first
    EXPECT_EQ(pageSize(old), 16384);
    const auto [leaves, packedRows] = chunkLeavesAndRows(old);
    EXPECT_EQ(packedRows, oldRows);
    EXPECT_LE(leaves * 4, packedRows);
    EXPECT_EQ(keptRows(old), rows);
    EXPECT_EQ(answers(index), answered) << "same notes, same ranks, same scores";
    std::string check;
    db::Connection(old).forEach("PRAGMA quick_check", {}, [&](const db::Row& r) { check += r.text(0); });
    EXPECT_EQ(check, "ok");
    std::string mode;
    db::Connection(old).forEach("PRAGMA journal_mode", {}, [&](const db::Row& r) { mode = r.text(0); });
    EXPECT_EQ(mode, "wal");
}

TEST(IndexPages, TheRewriteWaitsWhileAnotherProcessOrAReadOfItsOwnHoldsTheFile) {
    test::ScopedHome home;
    const test::TempDir vault, indexes;
    vault.write("a.md", "# A\n#tag\n");
    const std::string database = VaultIndex::databasePath(vault.path(), indexes.path());
    db::Pool(database, db::PoolOptions{.pageSize = 4096});  // made before
    VaultIndex index(vault.path(), indexes.path());
    index.indexAllFiles(false);
    index.write([&](VaultStores& s) { s.proposals().insertProposal(proposal(vault / "a.md")); });
    ASSERT_EQ(pageSize(database), 4096);

    {
        OtherProcess other(database, home.path() + "/open");
        ASSERT_TRUE(fs::exists(home.path() + "/open"));
        EXPECT_FALSE(index.packPages());
        EXPECT_EQ(pageSize(database), 4096);
        EXPECT_EQ(index.allFiles().size(), 1u);  // the index serves on as it was
        other.letGo();
        EXPECT_TRUE(index.packPages());
    }
    EXPECT_EQ(pageSize(database), 16384);
    EXPECT_EQ(index.allFiles().size(), 1u);
    EXPECT_EQ(index.pendingProposals()->size(), 1u);
    EXPECT_EQ(index.files("tag").size(), 1u);

    // A read of its own in progress keeps a database of the old size as it is.
    const test::TempDir vault2, indexes2;
    const std::string database2 = VaultIndex::databasePath(vault2.path(), indexes2.path());
    db::Pool(database2, db::PoolOptions{.pageSize = 4096});
    VaultIndex index2(vault2.path(), indexes2.path());
    index2.read([&](const VaultStores&) { EXPECT_FALSE(index2.packPages()); });
    EXPECT_EQ(pageSize(database2), 4096);
    EXPECT_TRUE(index2.packPages());
    EXPECT_EQ(pageSize(database2), 16384);
}

}  // namespace
}  // namespace ombrel
