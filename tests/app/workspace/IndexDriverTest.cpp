// The folder watch and the index driver against real folders, real inotify and real index databases.
#include "tests/app/support/FakeFolderWatcher.h"
#include "tests/app/workspace/LocationTestSupport.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSignalSpy>

#include <algorithm>

namespace ombrel::test {
namespace {

// Drives the workspace of LocationTest by changing files on disk and then waiting, because trees,
// index and revisions all follow later. The usual pattern is to let the first pass settle, note a
// revision, make the change and wait for the effect.
class IndexDriverTest : public LocationTest {
protected:
    // Adds the vault and waits for its first pass.
    QUuid addVault(const FilePath& vault) {
        EXPECT_TRUE(workspace->locationList().addLocation(vault));
        EXPECT_TRUE(waitForPasses());
        // Relies on a new location being appended, so with several vaults the id is that of the
        // one just added.
        return workspace->locationList().locations().constLast().id;
    }
    // Looks the first location up anew on each call and needs the list to be non-empty. The waits
    // call it inside their lambdas, so every try sees the current tree.
    const BookmarkedLocation& location() const { return workspace->locationList().locations().at(0); }
    // Asks for greater, not for one more, since a change may move the revision more than once.
    bool revisionMovedFrom(qint64 revision, int timeoutMs = 2000) {
        return waitUntil([&] { return workspace->indexDriver().vaultIndexRevision() > revision; }, timeoutMs);
    }
};

TEST_F(IndexDriverTest, ANoteWrittenFromOutsideReachesTheTreeAndTheIndex) {
    const FilePath vault = makeVault("vault", {"a.md"});
    const QUuid id = addVault(vault);
    // Read after addVault has waited for the first pass, so a later move comes from the write and
    // not from adding the vault.
    const qint64 revision = workspace->indexDriver().vaultIndexRevision();

    writeFile(vault.path() + "/c.md");

    EXPECT_TRUE(waitUntil([&] { return treeNames(location().fileTree).contains("c.md"); }, 2000));
    EXPECT_TRUE(waitUntil([&] { return indexedPaths(id) == QStringList({"a.md", "c.md"}); }, 2000));
    EXPECT_TRUE(revisionMovedFrom(revision));
}

TEST_F(IndexDriverTest, ASaveInOneVaultMovesOnlyThatVaultsRevisionAndNames) {
    const FilePath first = makeVault("first", {"a.md"});
    const FilePath second = makeVault("second", {"b.md"});
    const QUuid firstID = addVault(first);
    const QUuid secondID = addVault(second);
    // The names of the second vault must be there before the save, or the check at the end that
    // "b" stays would say nothing.
    ASSERT_TRUE(waitUntil([&] { return workspace->indexDriver().noteNames().all().contains("b"); }));
    const qint64 global = workspace->indexDriver().vaultIndexRevision();
    const qint64 firstRevision = workspace->indexDriver().vaultRevision(firstID);
    const qint64 secondRevision = workspace->indexDriver().vaultRevision(secondID);
    // Records which vaults moved and in what sequence the two signals came; "all" is the shared
    // revision, "one" that of a single vault.
    QList<QUuid> moved;
    QStringList order;
    QObject::connect(&workspace->indexDriver(), &IndexDriver::vaultIndexRevisionChanged,
                     [&] { order << "all"; });
    QObject::connect(&workspace->indexDriver(), &IndexDriver::vaultRevisionChanged, [&](const QUuid& id) {
        moved << id;
        order << "one";
    });

    ASSERT_TRUE(workspace->documentTabs().openFile(FilePath::fromPath(first.path() + "/a.md")));
    // The first vault changes in two ways: a save through the app, linking to a note that does not
    // exist yet, and then that note written from outside.
    editor->type("# a\n\nNow links [[c]].\n");
    ASSERT_TRUE(workspace->documentTabs().saveDocument(0, false));
    writeFile(first.path() + "/c.md");

    ASSERT_TRUE(waitUntil([&] { return workspace->indexDriver().noteNames().all().contains("c"); }, 5000));
    EXPECT_GT(workspace->indexDriver().vaultIndexRevision(), global)
        << "the revision of every vault still moves";
    EXPECT_GT(workspace->indexDriver().vaultRevision(firstID), firstRevision);
    // Equality is the point here: the second vault saw no change, so its own revision must stand
    // still while the shared one moves.
    EXPECT_EQ(workspace->indexDriver().vaultRevision(secondID), secondRevision);
    EXPECT_FALSE(moved.isEmpty());
    EXPECT_FALSE(moved.contains(secondID));
    ASSERT_GE(order.size(), 2);
    // Fixes the order of the signals: the shared revision is announced before the vault's own, so
    // a listener to the latter can already count on the former.
    EXPECT_EQ(order.mid(0, 2), (QStringList{"all", "one"}));
    EXPECT_TRUE(workspace->indexDriver().noteNames().all().contains("b")) << "the other vault's names stay";
}

TEST_F(IndexDriverTest, AChangeInAHiddenFolderRefreshesButShowsNothingHidden) {
    const FilePath vault = makeVault("vault", {"a.md"});
    const QUuid id = addVault(vault);
    const qint64 revision = workspace->indexDriver().vaultIndexRevision();

    writeFile(vault.path() + "/.hidden/x.md");

    // Waiting for the revision comes first, because it proves that the refresh ran. Without it the
    // two checks below would also pass if the change had never been noticed.
    EXPECT_TRUE(revisionMovedFrom(revision));
    EXPECT_EQ(treeNames(location().fileTree), QStringList{"a.md"});
    EXPECT_EQ(indexedPaths(id), QStringList{"a.md"});
}

TEST_F(IndexDriverTest, ABurstOfChangesIsOneRefresh) {
    const FilePath vault = makeVault("vault", {});
    const QUuid id = addVault(vault);
    QSignalSpy rebuilds(&workspace->locationList(), &LocationList::locationsChanged);

    QStringList expected;
    for (int i = 0; i < 200; ++i) {
        // Padding to three digits makes the order of writing the sorted order as well: 7 gives
        // burst-007.md, which stands before burst-010.md. So expected can be compared as it is.
        const QString name = QString("burst-%1.md").arg(i, 3, 10, QChar('0'));
        writeFile(vault.path() + "/" + name);
        expected << name;
    }

    // A complete index is not enough: a pass still in flight could bring a further rebuild after
    // the count is read.
    ASSERT_TRUE(waitUntil(
        [&] { return indexedPaths(id) == expected && workspace->indexDriver().passesInFlight() == 0; },
        5000));
    EXPECT_GE(rebuilds.count(), 1);
    // The changes may fall into more than one batch, so a few rebuilds are allowed, but far fewer
    // than the 200 writes.
    EXPECT_LE(rebuilds.count(), 3);
    EXPECT_EQ(treeNames(location().fileTree), expected);
}

TEST_F(IndexDriverTest, ToggleHiddenFilesRebuildsEveryTreeAndReindexes) {
    const FilePath vault = makeVault("vault", {"a.md", ".hidden/x.md", ".dot.md"});
    const QUuid id = addVault(vault);
    QSignalSpy rebuilds(&workspace->locationList(), &LocationList::locationsChanged);
    const qint64 revision = workspace->indexDriver().vaultIndexRevision();

    workspace->locationList().toggleShowHiddenFiles();
    EXPECT_TRUE(workspace->locationList().showHiddenFiles());
    EXPECT_TRUE(preferences->boolValue("showHiddenFiles"));
    // The tree puts folders before files, so .hidden/ stands ahead of .dot.md; the index list
    // below is sorted by path and has them the other way round.
    EXPECT_TRUE(waitUntil(
        [&] { return treeNames(location().fileTree) == QStringList{".hidden/", ".hidden/x.md", ".dot.md", "a.md"}; }));
    // The tree and the index are updated separately, so the tree being right does not yet mean the
    // pass is over.
    ASSERT_TRUE(waitForPasses());
    EXPECT_EQ(indexedPaths(id), (QStringList{".dot.md", ".hidden/x.md", "a.md"}));

    workspace->locationList().toggleShowHiddenFiles();
    EXPECT_FALSE(preferences->boolValue("showHiddenFiles"));
    EXPECT_TRUE(waitUntil([&] { return treeNames(location().fileTree) == QStringList{"a.md"}; }));
    ASSERT_TRUE(waitForPasses());
    EXPECT_EQ(indexedPaths(id), QStringList{"a.md"});
    EXPECT_EQ(rebuilds.count(), 2);
    // With one vault and two toggles that makes two.
    EXPECT_EQ(workspace->indexDriver().vaultIndexRevision(), revision + 2) << "one pass per store and toggle";
}

TEST_F(IndexDriverTest, ARefreshForARemovedLocationDoesNothing) {
    const QUuid id = addVault(makeVault("vault", {"a.md"}));
    workspace->locationList().removeLocation(location());
    // The spy starts after the removal, whose own signal would otherwise be counted.
    QSignalSpy rebuilds(&workspace->locationList(), &LocationList::locationsChanged);
    workspace->locationList().refreshLocation(id);
    EXPECT_EQ(rebuilds.count(), 0);
    EXPECT_EQ(workspace->indexDriver().passesInFlight(), 0);
}

TEST_F(IndexDriverTest, ALocationWithoutAStoreStillRefreshesAndMovesTheRevision) {
    relaunchWithoutIndexes();
    const FilePath vault = makeVault("vault", {"a.md"});
    ASSERT_TRUE(workspace->locationList().addLocation(vault));
    // Adding the vault leaves the revision at 0 as there is no store to index into; the change
    // from outside below is what moves it.
    EXPECT_EQ(workspace->indexDriver().vaultIndexRevision(), 0);

    writeFile(vault.path() + "/b.md");
    EXPECT_TRUE(waitUntil([&] { return treeNames(location().fileTree).contains("b.md"); }, 2000));
    EXPECT_TRUE(revisionMovedFrom(0));
}

TEST_F(IndexDriverTest, ARootThatWentAwayKeepsItsIndex) {
    const FilePath vault = makeVault("vault", {"a.md", "b.md"});
    const QUuid id = addVault(vault);
    // The folder is only moved, so its notes still exist, but no longer under the path the
    // location knows.
    ASSERT_TRUE(QDir().rename(vault.path(), notesFolder + "/moved"));
    const qint64 revision = workspace->indexDriver().vaultIndexRevision();

    workspace->locationList().refreshLocation(id);

    EXPECT_TRUE(waitUntil([&] { return location().fileTree.isEmpty(); }));
    ASSERT_TRUE(waitForPasses());
    EXPECT_TRUE(revisionMovedFrom(revision));
    // An empty folder and a missing one look alike in the tree, yet only the first may clear the
    // index. Keeping the rows means the notes are still indexed should the folder return.
    EXPECT_EQ(indexedPaths(id), (QStringList{"a.md", "b.md"})) << "no pass ran over the missing folder";
}

TEST_F(IndexDriverTest, AVaultFolderThatGoesAndComesBackShowsAndIndexesItsNotesAgain) {
    const FilePath vault = makeVault("vault", {"a.md", "sub/b.md"});
    const QUuid id = addVault(vault);
    const QString away = notesFolder + "/away";
    // The notes on disk, as the tree lists them.
    const auto notesOnDisk = [&] {
        QStringList out;
        for (QDirIterator it(vault.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            out << QDir(vault.path()).relativeFilePath(it.next());
        // Directory iteration gives no fixed order, so both lists are sorted before they are
        // compared.
        out.sort();
        return out;
    };
    const auto notesInTree = [&] {
        // Folders end in a slash in treeNames, so the pattern keeps just the files: of "sub/" and
        // "sub/b.md" only the second stays.
        QStringList out = treeNames(location().fileTree).filter(QRegularExpression("[^/]$"));
        out.sort();
        return out;
    };
    struct Case {
        QString what;
        std::function<void()> go, comeBack;
        QString madeAfter;
    };
    // The cases run on the same vault. The second one brings back only sub/b.md, so a.md and the
    // note made in the first case must leave the tree and the index. An ASSERT inside these
    // lambdas ends the lambda, not the test.
    const std::vector<Case> cases = {
        {"renamed away and back", [&] { ASSERT_TRUE(QDir().rename(vault.path(), away)); },
         [&] { ASSERT_TRUE(QDir().rename(away, vault.path())); }, "sub/after-rename.md"},
        {"deleted and made again (a disk taken out and put back)",
         [&] { ASSERT_TRUE(QDir(vault.path()).removeRecursively()); },
         [&] { writeFile(vault.path() + "/sub/b.md"); }, "after-return.md"},
    };
    for (const Case& c : cases) {
        c.go();
        // The loss has to be seen before the folder returns; otherwise going and coming back could
        // melt into one batch and the empty state would never be tested.
        EXPECT_TRUE(waitUntil([&] { return location().fileTree.isEmpty(); })) << c.what.toStdString();
        c.comeBack();
        EXPECT_TRUE(waitUntil([&] { return !location().fileTree.isEmpty(); })) << c.what.toStdString();
        // A note made only now shows that the returned folder is watched again, not just listed
        // once.
        writeFile(vault.path() + "/" + c.madeAfter);

        EXPECT_TRUE(waitUntil([&] { return notesInTree() == notesOnDisk(); })) << c.what.toStdString();
        EXPECT_TRUE(waitUntil([&] { return indexedPaths(id) == notesOnDisk(); })) << c.what.toStdString();
        // Guards the two comparisons above, which would also agree if the new note had never been
        // written.
        EXPECT_TRUE(notesOnDisk().contains(c.madeAfter)) << c.what.toStdString();
    }
}

TEST_F(IndexDriverTest, ALargeVaultChangedDuringItsFirstPassEndsExactlyAsOnDisk) {
    const FilePath vault = makeVault("vault", {});
    // Spreads 3000 notes over 30 folders, note-31 going to f1, each linking to the next and the
    // last back to note-0.
    for (int i = 0; i < 3000; ++i) {
        writeFile(QString("%1/f%2/note-%3.md").arg(vault.path()).arg(i % 30).arg(i),
                  QString("# Note %1\n\nSee [[note-%2]] and #tag%3.\n").arg(i).arg((i + 1) % 3000).arg(i % 7).toUtf8());
    }
    // Not addVault, which would wait for the first pass; here the changes must fall into it.
    ASSERT_TRUE(workspace->locationList().addLocation(vault));
    const QUuid id = location().id;

    // While the first pass runs: new notes, deleted ones, renamed ones, edited ones, a new folder, and files
    // that are no notes.
    for (int i = 0; i < 100; ++i) writeFile(QString("%1/new/n%2.md").arg(vault.path()).arg(i));
    for (int i = 0; i < 3000; i += 37) QFile::remove(QString("%1/f%2/note-%3.md").arg(vault.path()).arg(i % 30).arg(i));
    // The steps of 37, 41 and 43 overlap in places. note-370 is already deleted when its rename is
    // tried, which then does nothing; note-518 is deleted and later written again; note-862
    // becomes a .txt and then gets a new .md beside it.
    for (int i = 1; i < 3000; i += 41) {
        const QString from = QString("%1/f%2/note-%3.md").arg(vault.path()).arg(i % 30).arg(i);
        QFile::rename(from, QString(from).replace(".md", ".txt"));
    }
    for (int i = 2; i < 3000; i += 43) {
        writeFile(QString("%1/f%2/note-%3.md").arg(vault.path()).arg(i % 30).arg(i), "# Edited\n");
    }
    writeFile(vault.path() + "/new/picture.png");
    // Checks the premise of the test: with rows already committed, the changes would not have come
    // during the first pass.
    EXPECT_EQ(indexedPaths(id), QStringList()) << "the first pass had not committed when the changes were done";

    // The expected list is read from disk and not calculated, because the changes above overlap.
    // Renamed .txt files count as notes, the picture does not.
    QStringList onDisk;
    QDirIterator it(vault.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(".md") || path.endsWith(".txt")) onDisk << QDir(vault.path()).relativeFilePath(path);
    }
    onDisk.sort();
    // The changes leave 3022 notes: 3000 and 100 new ones, less 82 deleted, plus two deleted notes
    // written again and two renamed ones that exist under both endings.
    ASSERT_GT(onDisk.size(), 3000);

    // The first pass may already have seen every change; the tree follows when the watcher's batch arrives.
    const auto treeNoteCount = [&] {
        return treeNames(location().fileTree).filter(QRegularExpression("\\.(md|txt)$")).size();
    };
    EXPECT_TRUE(waitUntil(
        [&] {
            return workspace->indexDriver().passesInFlight() == 0 && indexedPaths(id) == onDisk &&
                   treeNoteCount() == onDisk.size();
        },
        120000));
    // Repeats the conditions of the wait so that a timeout shows which of the lists or counts
    // differs.
    EXPECT_EQ(indexedPaths(id), onDisk);
    EXPECT_EQ(treeNoteCount(), onDisk.size());
}


TEST_F(IndexDriverTest, EmbeddingPassesLogOnlyVaultsWithWorkFirstInitialThenPeriodic) {
    addVault(makeVault("beta", {"b.md"}));
    addVault(makeVault("alpha", {"a.md"}));
    // beta is added first and has nothing to embed, so the log and the visits can be told apart:
    // both vaults are visited, only alpha is logged.
    embeddedPerFolder = {{"alpha", 2}, {"beta", 0}};
    QSignalSpy passes(&workspace->indexDriver(), &IndexDriver::embeddingPassFinished);
    workspace->indexDriver().startEmbeddingSchedule();
    ASSERT_TRUE(waitUntil([&] { return passes.size() >= 3; }));
    EXPECT_EQ(passes.at(0).at(0).toString(), "initial");
    EXPECT_EQ(passes.at(1).at(0).toString(), "periodic");
    EXPECT_EQ(passes.at(2).at(0).toString(), "periodic");
    const QStringList lines = logLines.filter("Embeddings");
    ASSERT_GE(lines.size(), 3);
    // One line per pass and none for beta, so consecutive lines belong to consecutive passes.
    EXPECT_EQ(lines.at(0), "Embeddings (initial): embedded 2 files in alpha");
    EXPECT_EQ(lines.at(1), "Embeddings (periodic): embedded 2 files in alpha");
    // Every pass visits the vaults in the sidebar's order.
    ASSERT_TRUE(waitUntil([this] { return embedVisits.size() >= 4; }));
    // Four visits are two passes. Adding beta before alpha makes the sidebar's order differ from
    // the alphabetical one.
    EXPECT_EQ(embedVisits.mid(0, 4), QStringList({"beta", "alpha", "beta", "alpha"}));
}

TEST_F(IndexDriverTest, WithoutFoldersEmbeddingPassesRunButLogNothing) {
    QSignalSpy passes(&workspace->indexDriver(), &IndexDriver::embeddingPassFinished);
    workspace->indexDriver().startEmbeddingSchedule();
    // Waits for two passes, so that the first and a later one have both had the chance to log.
    ASSERT_TRUE(waitUntil([&] { return passes.size() >= 2; }));
    EXPECT_TRUE(logLines.filter("Embeddings").isEmpty());
    EXPECT_TRUE(embedVisits.isEmpty());
}

TEST_F(IndexDriverTest, TheFolderWatchIsToldToIgnoreTheAppsOwnDataFolders) {
    // Only observes: the workspace owns the watcher through the unique_ptr, so this pointer holds
    // until that workspace is torn down.
    FakeFolderWatcher* watcher = nullptr;
    WorkspaceServices next = services();
    next.makeFolderWatcher = [&watcher] {
        auto made = std::make_unique<FakeFolderWatcher>();
        watcher = made.get();
        return made;
    };
    relaunch(std::move(next));
    ASSERT_TRUE(watcher);
    const QString dataRoot = QString::fromStdString(home.path()) + "/.local/share";
    EXPECT_EQ(watcher->ignoredFolders(), QStringList({dataRoot + "/com.holtrig.parvane", dataRoot + "/Parvane"}));
}

}  // namespace
}  // namespace ombrel::test
