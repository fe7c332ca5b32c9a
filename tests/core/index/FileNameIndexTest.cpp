// The trigram index of file names behind the grouped search's name pass: it must give exactly the rows of the
// plain LIKE scan over `files`, and stay in step with `files` through every pass.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/core/index/IndexedVault.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::string>;

// Short terms, LIKE's own characters, case, non-ASCII and decomposed forms, spaces and quotes.
const std::vector<std::string> kTerms = {
    "", "a", "ab", "pro", "PRO", "roj", "ect 1", "t 2", "a_c", "a%c", "%", "_", "\\", "\\s", "äpf", "ÄPF",
    "pfel", "日本語", "本語", "ße", "SSE", "e\u0301cl", "\u0301", "quote\"", "\"n", "zzz", "spaced  n",
    "Project 7",
    // Terms of 4 to 8 characters, whose trigrams some names hold only out of order.
    "Proj", "rojec", "Projec", "Project", "oject 1", "ject 12", "日本語のノ"};

class FileNameIndex : public ::testing::Test, public test::IndexedVault {
protected:
    void writeNotes() {
        for (int i = 0; i < 25; ++i) vault.write("p/Project " + std::to_string(i) + ".md", "x");
        for (const char* name : {"abc", "xa_cx", "za%cz", "Abd", "Äpfel", "äpfel mus", "Straße", "STRASSE",
                                 "日本語のノート", "e\u0301clair", "back\\slash", "quote\"name",
                                 "spaced  name", "ect jec Pro", "Proj rojec", "ject 1 oje", "ノ日本語"})
            vault.write(std::string("n/") + name + ".md", "y");
    }

    // What the name pass gives, and what the plain scan gives, as "id filename" rows.
    Rows namePass(const std::string& term) {
        Rows out;
        index.read([&](const VaultStores& s) {
            for (const auto& f : s.keywordSearch().filesWithNameContaining(term))
                out.push_back(std::to_string(f.id) + " " + f.filename);
        });
        return out;
    }
    Rows plainScan(const std::string& term) {
        std::string pattern = "%";
        for (char ch : term) {
            if (ch == '\\' || ch == '%' || ch == '_') pattern += '\\';
            pattern += ch;
        }
        pattern += "%";
        Rows out;
        database().read([&](db::Connection& c) {
            // The statement the name pass had before the index, word for word: its row order is the scan's.
            c.forEach("SELECT * FROM files\nWHERE filename LIKE ? ESCAPE '\\'\nLIMIT 20", {pattern},
                      [&](const db::Row& r) { out.push_back(r.text("id") + " " + r.text("filename")); });
        });
        return out;
    }

    void expectSameRowsAsThePlainScan(const std::string& step) {
        for (const auto& term : kTerms) EXPECT_EQ(namePass(term), plainScan(term)) << step << ": «" << term << "»";
    }
    // One index row per note, under its id, holding its current name; and FTS5's own consistency check.
    void expectInStep(const std::string& step) {
        EXPECT_EQ(column("SELECT rowid || ' ' || filename FROM files_name_trigram ORDER BY rowid"),
                  column("SELECT id || ' ' || filename FROM files ORDER BY id"))
            << step;
        EXPECT_NO_THROW(database().write([](db::Connection& c) {
            c.execute("INSERT INTO files_name_trigram(files_name_trigram) VALUES ('integrity-check')");
        })) << step;
    }
};

TEST_F(FileNameIndex, GivesTheRowsOfThePlainScanForATableOfTerms) {
    writeNotes();
    pass();
    ASSERT_EQ(plainScan("pro").size(), 20u);  // the limit and the row order count
    ASSERT_EQ(plainScan("a_c"), Rows{std::to_string(idOf("n/xa_cx.md")) + " xa_cx"});
    expectSameRowsAsThePlainScan("first pass");
}

TEST_F(FileNameIndex, StaysInStepThroughInsertsRenamesChangesAndDeletes) {
    writeNotes();
    pass();
    expectInStep("first pass");

    fs::rename(vault / "n/abc.md", vault / "n/xyz.md");                // renamed: a new id and name
    fs::create_directories(vault / "q");
    fs::rename(vault / "p/Project 3.md", vault / "q/Project 3.md");   // moved: a new id, the same name
    fs::remove(vault / "n/Straße.md");                                 // deleted
    vault.write("n/Abd.md", "changed");                                // changed: the same id and name
    vault.write("n/abc second.md", "new");                             // added
    fs::rename(vault / "p/Project 24.md", vault / "p/Project 24.MARKDOWN");  // the same path stem, a new row
    pass();
    expectInStep("after renames, changes and deletes");
    expectSameRowsAsThePlainScan("after renames, changes and deletes");

    // A name that comes back gets its row again; removing everything empties the index.
    vault.write("n/Straße.md", "back");
    pass();
    expectInStep("after a note came back");
    fs::remove_all(vault / "n");
    fs::remove_all(vault / "p");
    fs::remove_all(vault / "q");
    pass();
    expectInStep("after every note went");
    EXPECT_EQ(column("SELECT count(*) FROM files_name_trigram"), Rows{"0"});
}

TEST_F(FileNameIndex, AStaleRowUnderAReusedIdDoesNotFailThePass) {
    vault.write("a.md", "x");
    pass();
    // A note that another writer removed without touching the name index.
    database().write([](db::Connection& c) {
        c.execute("DELETE FROM files_fts");
        c.execute("DELETE FROM files");
    });
    fs::remove(vault / "a.md");
    vault.write("b.md", "y");
    pass();
    ASSERT_EQ(idOf("b.md"), 1);
    EXPECT_EQ(column("SELECT filename FROM files_name_trigram WHERE rowid = 1"), Rows{"b"});
    EXPECT_EQ(index.groupedSearch("b")[0].file.path, "b.md");
}

TEST_F(FileNameIndex, TheMigrationFillsTheIndexFromTheRowsPresent) {
    writeNotes();
    pass();
    // The state a build without the name index left.
    database().write([](db::Connection& c) {
        c.execute("DROP TABLE files_name_trigram");
        c.execute("DELETE FROM schema_migrations WHERE identifier = 'v8_filename_trigram'");
    });
    VaultIndex reopened(vault.path(), indexes.path());
    expectInStep("after the migration");
    expectSameRowsAsThePlainScan("after the migration");
}

}  // namespace
}  // namespace ombrel
