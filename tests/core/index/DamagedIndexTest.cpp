// An index database that SQLite finds damaged: it is kept aside under a name that says so, its edit proposals
// are carried over, and the index is rebuilt from the notes; a pass that fails says so.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/db/Connection.h"
#include "core/index/VaultIndex.h"
#include "core/sys/DiagnosticLog.h"
#include "tests/support/FreshProcess.h"
#include "tests/support/TempDir.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

EditProposal proposal(const std::string& id, const std::string& path) {
    EditProposal p;
    p.id = id;
    p.kind = EditProposal::Kind::edit;
    p.path = path;
    p.oldContent = "old";
    p.newContent = "new";
    p.createdAt = 1000.5;
    p.source = EditProposal::Source::mcp;
    return p;
}

// A vault of a few notes indexed into a folder of its own, with two pending edit proposals; the index is closed
// again, so that its database is one file that a test can damage.
struct ClosedIndex {
    test::ScopedHome home;
    test::TempDir vault, indexes;
    std::string database;

    ClosedIndex() {
        for (int i = 0; i < 40; ++i)
            vault.write("note" + std::to_string(i) + ".md", "# Note " + std::to_string(i) + "\n[[note0]] #tag\n" +
                                                                std::string(200, 'x') + "\n");
        VaultIndex index(vault.path(), indexes.path());
        EXPECT_EQ(index.indexAllFiles(false), std::nullopt);
        index.write([&](VaultStores& s) {
            s.proposals().insertProposal(proposal("A", vault.path() + "/note1.md"));
            s.proposals().insertProposal(proposal("B", vault.path() + "/note2.md"));
        });
        database = index.databaseFile();
    }

    std::unique_ptr<VaultIndex> open() const { return std::make_unique<VaultIndex>(vault.path(), indexes.path()); }

    // The copies kept beside the database.
    Strings keptCopies() const {
        Strings out;
        for (const auto& e : fs::directory_iterator(indexes.path()))
            if (e.path().filename().string().find(".damaged-") != std::string::npos &&
                e.path().extension() == ".sqlite")
                out.push_back(e.path().string());
        return out;
    }

    // The page of `table`'s b-tree root, 1-based.
    std::int64_t rootPage(const std::string& table) const {
        db::Connection c(database);
        return *c.scalarInteger("SELECT rootpage FROM sqlite_master WHERE name = ?", {table});
    }
    std::int64_t pageSize() const { return *db::Connection(database).scalarInteger("PRAGMA page_size"); }

    void overwrite(std::int64_t offset, const std::string& bytes) const {
        std::fstream f(database, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(offset);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

std::string logText() {
    DiagnosticLog::waitForPendingWrites();
    const auto path = DiagnosticLog::logFilePath();
    return path && fs::exists(*path) ? test::readAll(*path) : std::string();
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

Strings proposalIds(const VaultIndex& index) {
    Strings out;
    for (const auto& p : index.pendingProposals().value_or(std::vector<EditProposal>{})) out.push_back(p.id);
    return out;
}

// A file SQLite cannot open as a database at all (a bad header, a file cut short, something else at its name)
// made every command fail until someone deleted it by hand. Now the index opens, the damaged bytes are kept,
// and the next pass brings the notes back.
TEST(DamagedIndex, AnIndexThatCannotBeOpenedIsKeptAsideAndRebuilt) {
    test::inFreshProcess([] {
        struct Case {
            const char* name;
            void (*damage)(const ClosedIndex&);
        };
        const Case cases[] = {
            {"bad header", [](const ClosedIndex& c) { c.overwrite(0, "Not a database!!"); }},
            {"cut short", [](const ClosedIndex& c) { fs::resize_file(c.database, c.pageSize() + 100); }},
            {"other file", [](const ClosedIndex& c) {
                 fs::remove(c.database);
                 std::ofstream(c.database) << "notes I keep here by mistake\n";
             }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const auto before = occurrences(logText(), " was damaged (");
            ClosedIndex closed;
            c.damage(closed);
            const std::string damagedBytes = test::readAll(closed.database);

            std::unique_ptr<VaultIndex> index;
            ASSERT_NO_THROW(index = closed.open());
            const Strings kept = closed.keptCopies();
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(test::readAll(kept[0]), damagedBytes);
            EXPECT_EQ(index->integrityProblem(), std::nullopt);
            EXPECT_EQ(index->allFiles().size(), 0u);

            EXPECT_EQ(index->indexAllFiles(false), std::nullopt);
            EXPECT_EQ(index->allFiles().size(), 40u);
            const std::string log = logText();
            EXPECT_EQ(occurrences(log, " was damaged ("), before + 1) << log;
            EXPECT_NE(log.find("; kept as " + kept[0] + ";"), std::string::npos) << log;

            // Opened again, the rebuilt index is left as it is.
            index.reset();
            EXPECT_EQ(closed.open()->allFiles().size(), 40u);
            EXPECT_EQ(closed.keptCopies().size(), 1u);
        }
    });
}

// One garbled page: every command reported 0 notes as success and searches found nothing, while proposals kept
// being written into the damaged file. The first read that meets the damage sets the database aside with its
// proposals; the next pass rebuilds it.
TEST(DamagedIndex, AGarbledPageMetByAReadIsKeptAsideWithTheProposals) {
    test::inFreshProcess([] {
        ClosedIndex closed;
        closed.overwrite((closed.rootPage("files") - 1) * closed.pageSize(), std::string(64, '\xA5'));
        auto index = closed.open();
        const auto problem = index->integrityProblem();
        ASSERT_TRUE(problem);
        EXPECT_EQ(closed.keptCopies().size(), 0u);  // opening reads no damaged page

        EXPECT_EQ(index->allFiles().size(), 0u);  // the read fails, and the database is set aside
        ASSERT_EQ(closed.keptCopies().size(), 1u);
        EXPECT_EQ(db::Connection(closed.keptCopies()[0]).scalarInteger("SELECT COUNT(*) FROM edit_proposals"), 2);
        EXPECT_EQ(index->integrityProblem(), std::nullopt);
        EXPECT_EQ(proposalIds(*index), (Strings{"A", "B"}));
        const std::string log = logText();
        EXPECT_EQ(occurrences(log, " was damaged ("), 1u) << log;
        EXPECT_NE(log.find("; 2 edit proposal(s) kept"), std::string::npos) << log;

        EXPECT_EQ(index->indexAllFiles(false), std::nullopt);
        EXPECT_EQ(index->allFiles().size(), 40u);
        EXPECT_EQ(index->search("note").size(), 40u);
        // A second view of the same vault, as ParvaneMCP beside the app has, reads the rebuilt index.
        EXPECT_EQ(closed.open()->allFiles().size(), 40u);
        EXPECT_EQ(closed.keptCopies().size(), 1u);
    });
}

// The other program has the database open, in the middle of a read: the database is still set aside and
// emptied, and that program reads the rebuilt index afterwards.
TEST(DamagedIndex, IsRebuiltWhileAnotherConnectionReads) {
    ClosedIndex closed;
    closed.overwrite((closed.rootPage("files") - 1) * closed.pageSize(), std::string(64, '\xA5'));
    auto index = closed.open();
    db::Connection other(closed.database);
    other.execute("BEGIN");
    EXPECT_EQ(other.scalarInteger("SELECT COUNT(*) FROM edit_proposals"), 2);

    EXPECT_EQ(index->allFiles().size(), 0u);
    EXPECT_EQ(closed.keptCopies().size(), 1u);
    other.execute("COMMIT");
    EXPECT_EQ(index->integrityProblem(), std::nullopt);
    EXPECT_EQ(index->indexAllFiles(false), std::nullopt);
    EXPECT_EQ(other.scalarInteger("SELECT COUNT(*) FROM files"), 40);
    EXPECT_EQ(other.scalarInteger("SELECT COUNT(*) FROM edit_proposals"), 2);
}

// Setting the database aside copies it while this process has it open. Opening and closing a descriptor of
// its own for the copy dropped every lock the process holds on the file (they belong to the process, not to a
// descriptor), so another program closing its last connection took the file for the last user, checkpointed
// and deleted the log and its index under the open index: its rebuild then went into a deleted log.
TEST(DamagedIndex, SettingTheDatabaseAsideKeepsThisProcesssHoldOnIt) {
    ClosedIndex closed;
    closed.overwrite((closed.rootPage("files") - 1) * closed.pageSize(), std::string(64, '\xA5'));
    auto index = closed.open();
    EXPECT_EQ(index->allFiles().size(), 0u);
    ASSERT_EQ(closed.keptCopies().size(), 1u);

    const std::string count = "sqlite3 " + test::shellQuote(closed.database) + " 'SELECT COUNT(*) FROM files;' 2>&1";
    int status = -1;
    const std::string out = test::runCommand(count, &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(fs::exists(closed.database + "-shm")) << "left in place for the index still open";
    EXPECT_EQ(index->indexAllFiles(false), std::nullopt);
    EXPECT_EQ(test::runCommand(count), "40\n");
}

// A damaged page found by the pass itself: the pass sets the database aside and runs again on the emptied one.
TEST(DamagedIndex, APassThatMeetsDamageRebuildsTheIndex) {
    test::inFreshProcess([] {
        ClosedIndex closed;
        closed.overwrite((closed.rootPage("files") - 1) * closed.pageSize(), std::string(64, '\xA5'));
        auto index = closed.open();
        EXPECT_EQ(index->indexAllFiles(false), std::nullopt);
        EXPECT_EQ(closed.keptCopies().size(), 1u);
        EXPECT_EQ(index->allFiles().size(), 40u);
        EXPECT_EQ(proposalIds(*index), (Strings{"A", "B"}));
    });
}

// A limited pass (the paths a folder watch reported) after the database was emptied would bring back only those
// notes; the first pass after a rebuild looks at every note, whatever it was asked to look at.
TEST(DamagedIndex, TheFirstPassAfterARebuildLooksEverywhere) {
    test::inFreshProcess([] {
        ClosedIndex closed;
        auto index = closed.open();
        ASSERT_EQ(index->indexAllFiles(false), std::nullopt);  // limited passes look only at their paths from now
        ASSERT_EQ(index->indexFiles(false, PassScope::of({"note3.md"})), std::nullopt);
        ASSERT_EQ(index->lastPassReport().notesSeen, 1u);
        // Everything in the database file itself, so that the damage below is what a read meets.
        db::Connection(closed.database).forEach("PRAGMA wal_checkpoint(TRUNCATE)", {}, [](const db::Row&) {});

        closed.overwrite((closed.rootPage("files") - 1) * closed.pageSize(), std::string(64, '\xA5'));
        // A write by another connection makes the index's connections drop the pages they hold.
        db::Connection(closed.database).execute("DELETE FROM edit_proposals WHERE id = 'none'");
        EXPECT_EQ(index->allFiles().size(), 0u);  // the read meets the damage: set aside and emptied
        ASSERT_EQ(closed.keptCopies().size(), 1u);

        EXPECT_EQ(index->indexFiles(false, PassScope::of({"note3.md"})), std::nullopt);
        EXPECT_EQ(index->allFiles().size(), 40u);
        EXPECT_EQ(index->indexFiles(false, PassScope::of({"note3.md"})), std::nullopt);
        EXPECT_EQ(index->lastPassReport().notesSeen, 1u) << "then limited again";
    });
}

}  // namespace
}  // namespace ombrel
