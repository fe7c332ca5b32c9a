/*
 * Prepares preferences, bookmarks and folders as an earlier run would leave them, builds the
 * workspace anew with relaunch(), and checks what is restored and what is written back. The
 * preferences and the files on disk carry the state from one workspace to the next, so a test must
 * change them before it relaunches. Flags, tabs and the list of locations are checked right after
 * the relaunch, whereas trees and indexes follow from background work and have to be waited for.
 * Several tests make a bookmark stale or unresolvable in between, to tell renewing an entry from
 * keeping or dropping it.
 */
#include "app/workspace/StoredBookmark.h"
#include "tests/app/workspace/LocationTestSupport.h"

#include <QSaveFile>

namespace ombrel::test {
namespace {

class LaunchRestoreTest : public LocationTest {
protected:
    QByteArray storedLocations() const { return preferences->bytes("locationBookmarks").value_or("<none>"); }
    // Unwraps the result unchecked, so the path must be one the codec can make a bookmark for; the
    // tests call it while the file still exists.
    QByteArray bookmarkOf(const FilePath& path) const { return *InodeBookmarkCodec().makeBookmark(path); }
    // Gives the file a new inode, as an atomic save does, so its bookmark turns stale.
    static void replaceFile(const FilePath& file, const QByteArray& bytes) {
        // QSaveFile writes to a temporary file and renames it over the old one on commit. Opening
        // the file itself for writing would keep the inode and so the bookmark would stay current.
        QSaveFile save(file.path());
        ASSERT_TRUE(save.open(QIODevice::WriteOnly));
        save.write(bytes);
        ASSERT_TRUE(save.commit());
    }
};

// Makes a bookmark like the real codec, or fails to, on demand.
class SwitchableCodec final : public BookmarkCodec {
public:
    // Can be flipped between two launches, since the test keeps a shared pointer to the codec it
    // hands to the workspace.
    bool failToMake = false;
    std::optional<QByteArray> makeBookmark(const FilePath& path) const override {
        return failToMake ? std::nullopt : real.makeBookmark(path);
    }
    // Resolving goes to the real codec whatever the flag says, so a stale bookmark is still found
    // and only its renewal fails.
    std::optional<ResolvedBookmark> resolveBookmark(const QByteArray& bookmark) const override {
        return real.resolveBookmark(bookmark);
    }
    InodeBookmarkCodec real;
};

TEST_F(LaunchRestoreTest, FlagsAndDecorationsComeBack) {
    preferences->setBool("sidebarVisible", true);
    preferences->setBool("showHiddenFiles", true);
    // The decorations are stored by path and come back although /v is not among the locations.
    preferences->setTextMap("folderIcons", {{"/v", "star"}});
    preferences->setTextMap("folderColors", {{"/v", "red"}});
    relaunch();
    EXPECT_TRUE(workspace->locationList().isSidebarVisible());
    EXPECT_TRUE(workspace->locationList().showHiddenFiles());
    EXPECT_EQ(workspace->decorations().folderIcons().value("/v"), "star");
    EXPECT_EQ(workspace->decorations().folderColors().value("/v"), "red");
}

TEST_F(LaunchRestoreTest, LaunchBehaviorDecidesBetweenANewAndTheLastDocument) {
    const FilePath last = writeNote("last.md", "text");
    // Set once for all rounds. The round that opens a new document must leave it stored, or the
    // later ones would have no last file to open.
    preferences->setBytes("lastOpenFileURL", bookmarkOf(last));
    const struct {
        const char* behavior;  // none: the key is missing
        QStringList tabs;
    } cases[] = {
        {"newDocument", {"Untitled"}},
        {"lastFile", {"last.md"}},
        {"something else", {"last.md"}},
        {nullptr, {"last.md"}},
    };
    for (const auto& c : cases) {
        if (c.behavior) preferences->setText("launchBehavior", c.behavior);
        else preferences->remove("launchBehavior");
        relaunch();
        EXPECT_EQ(tabTitles(), c.tabs) << (c.behavior ? c.behavior : "missing");
    }
    EXPECT_EQ(workspace->documentTabs().currentViewMode(), ViewMode::edit);
}

TEST_F(LaunchRestoreTest, ANewDocumentAtLaunchIsUntitledNumberOne) {
    preferences->setText("launchBehavior", "newDocument");
    relaunch();
    ASSERT_EQ(workspace->documentTabs().openDocuments().size(), 1);
    EXPECT_EQ(tab(0).untitledNumber, 1);
    // The document opened at launch uses up number 1, so the next new one must not get it again.
    EXPECT_EQ(workspace->documentTabs().nextUntitledNumber(), 2);
}

TEST_F(LaunchRestoreTest, ALastFileThatIsGoneOpensNothingAndStaysStored) {
    const FilePath last = writeNote("last.md", "text");
    // Made while the file exists; after the removal below it can no longer be resolved.
    const QByteArray bookmark = bookmarkOf(last);
    preferences->setBytes("lastOpenFileURL", bookmark);
    QFile::remove(last.path());
    relaunch();
    EXPECT_TRUE(workspace->documentTabs().openDocuments().isEmpty());
    // Nothing is cleaned up for a last file, unlike for a location whose folder is gone: the entry
    // is kept byte for byte.
    EXPECT_EQ(preferences->bytes("lastOpenFileURL"), bookmark);
}

TEST_F(LaunchRestoreTest, AStaleLastFileBookmarkIsRenewedAndTheFileOpens) {
    const FilePath last = writeNote("last.md", "old");
    const QByteArray stale = bookmarkOf(last);
    preferences->setBytes("lastOpenFileURL", stale);
    // The path stays and the inode changes, so the stored bookmark still leads to the file but no
    // longer matches it.
    replaceFile(last, "new");
    relaunch();
    EXPECT_EQ(tabTitles(), QStringList{"last.md"});
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "new");
    // Opening stores the file again too; either way the stored bookmark is a current one.
    EXPECT_EQ(preferences->bytes("lastOpenFileURL"), bookmarkOf(last));
    // Without this the check above would also hold if replacing the file had left its bookmark the
    // same.
    EXPECT_NE(preferences->bytes("lastOpenFileURL"), stale);
}

TEST_F(LaunchRestoreTest, LocationsComeBackWatchedAndIndexed) {
    const FilePath vault = makeVault("vault", {"a.md", "sub/b.md"});
    ASSERT_TRUE(workspace->locationList().addLocation(vault));
    const QUuid id = workspace->locationList().locations()[0].id;
    // Deleted so that the list found after the launch can only have been written by that launch.
    QFile::remove(vaultListPath());

    relaunch();

    ASSERT_EQ(workspace->locationList().locations().size(), 1);
    EXPECT_EQ(workspace->locationList().locations()[0].id, id);
    EXPECT_TRUE(workspace->locationList().fsStreams().contains(id));
    // Read straight after the relaunch, before the waits for the tree and the pass.
    EXPECT_EQ(workspace->indexDriver().vaultIndexRevision(), 1);
    EXPECT_EQ(vaultList(), QStringList{vault.path()});
    // The tree follows from the background.
    ASSERT_TRUE(waitUntil([&] { return !workspace->locationList().locations()[0].fileTree.isEmpty(); }));
    EXPECT_EQ(treeNames(workspace->locationList().locations()[0].fileTree),
              (QStringList{"sub/", "sub/b.md", "a.md"}));
    ASSERT_TRUE(waitForPasses());
    // The index is sorted by path, so a.md comes first here, while the tree above puts the folder
    // sub first.
    EXPECT_EQ(indexedPaths(id), (QStringList{"a.md", "sub/b.md"}));

    writeFile(vault.path() + "/c.md");
    EXPECT_TRUE(waitUntil([&] { return indexedPaths(id).contains("c.md"); }, 2000));
}

// The app holds the launch's background work until its first window has painted: the restored locations are
// there, with their stores, but none is watched, listed or indexed until the work is started; a location removed
// meanwhile is left out and its held pass ends without running.
TEST_F(LaunchRestoreTest, HeldLaunchWorkRunsOnlyOnceStarted) {
    const FilePath kept = makeVault("kept", {"a.md"});
    const FilePath removed = makeVault("removed", {"b.md"});
    ASSERT_TRUE(workspace->locationList().addLocation(kept));
    ASSERT_TRUE(workspace->locationList().addLocation(removed));
    ASSERT_TRUE(waitForPasses());
    const QUuid keptID = workspace->locationList().locations()[0].id;
    // The folder changes while no launch has seen it yet: the index still holds a.md, the disk has
    // only c.md. Whichever name turns up later tells old state from new.
    QFile::remove(kept.path() + "/a.md");
    writeFile(kept.path() + "/c.md");

    // The workspace gets just a plain pointer, so the fixture owns this object and must keep it
    // alive as long as that workspace.
    lentBackground = std::make_unique<BackgroundWork>(BackgroundWork::Launch::held);
    WorkspaceServices held = services();
    held.background = lentBackground.get();
    relaunch(held);

    const LocationList& locations = workspace->locationList();
    ASSERT_EQ(locations.locations().size(), 2);
    // Held passes already count as in flight, one for each location, although neither has started.
    EXPECT_EQ(workspace->indexDriver().passesInFlight(), 2);
    // Gives any work that was not held back the time to finish and deliver its result. Without
    // these two calls the checks below could pass merely because they came too early.
    lentBackground->waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(locations.fsStreams().isEmpty());
    EXPECT_TRUE(locations.locations()[0].fileTree.isEmpty());
    // An empty tree alone could mean an empty folder; the pending mark says that the listing is
    // still to come.
    EXPECT_TRUE(locations.isTreePending(keptID));
    EXPECT_EQ(workspace->indexDriver().passesInFlight(), 2);
    EXPECT_EQ(indexedPaths(keptID), QStringList{"a.md"});  // what the last run left

    // Removed while its pass is held, so starting the work must skip it; no watch and no tree may
    // appear for it below.
    workspace->locationList().removeLocation(locations.locations()[1]);
    const qint64 revision = workspace->indexDriver().vaultIndexRevision();
    lentBackground->startHeldWork();
    // Checked without waiting: the watch is in place once startHeldWork returns, whereas the tree
    // and the pass take longer.
    EXPECT_EQ(locations.fsStreams(), QSet<QUuid>{keptID});
    ASSERT_TRUE(waitUntil([&] { return !locations.locations()[0].fileTree.isEmpty(); }));
    EXPECT_EQ(treeNames(locations.locations()[0].fileTree), QStringList{"c.md"});
    ASSERT_TRUE(waitForPasses());
    EXPECT_EQ(workspace->indexDriver().vaultIndexRevision(), revision + 2);
    EXPECT_EQ(indexedPaths(keptID), QStringList{"c.md"});

    // From then on a change is seen and indexed as it comes.
    writeFile(kept.path() + "/d.md");
    // The note is written after the held work has run, so it reaches the index through the watch
    // and not through the launch's own listing.
    EXPECT_TRUE(waitUntil([&] { return indexedPaths(keptID).contains("d.md"); }, 2000));
}

TEST_F(LaunchRestoreTest, ATreeFromTheBackgroundNeverReplacesANewerOneNorReturnsARemovedLocation) {
    const FilePath first = makeVault("first", {"a.md", ".hidden.md"});
    const FilePath second = makeVault("second", {"b.md"});
    ASSERT_TRUE(workspace->locationList().addLocation(first));
    ASSERT_TRUE(workspace->locationList().addLocation(second));

    relaunch();
    // Both background trees can only be taken over once events are processed: the hidden-files toggle
    // starts a newer tree of the first location before, and the second location is removed before.
    workspace->locationList().toggleShowHiddenFiles();
    workspace->locationList().removeLocation(workspace->locationList().locations()[1]);
    const QStringList withHidden{".hidden.md", "a.md"};
    // All builds finish first and their results are delivered afterwards. In the other order a
    // late tree would stay undelivered and the test would miss it replacing the newer one.
    background().waitForIdle();
    QCoreApplication::processEvents();

    ASSERT_EQ(workspace->locationList().locations().size(), 1);
    EXPECT_EQ(workspace->locationList().locations()[0].url, first);
    // The launch's own tree was started without hidden files, so .hidden.md missing here would
    // mean that it had won over the newer one.
    EXPECT_EQ(treeNames(workspace->locationList().locations()[0].fileTree), withHidden);
}

// A bookmark that no longer resolves takes its location out of three places: the list in memory,
// the stored bookmarks and the vault list.
TEST_F(LaunchRestoreTest, ALocationWhoseFolderIsGoneIsDroppedForGood) {
    const FilePath kept = makeVault("kept", {"a.md"});
    const FilePath gone = makeVault("gone", {"b.md"});
    ASSERT_TRUE(workspace->locationList().addLocation(kept));
    ASSERT_TRUE(workspace->locationList().addLocation(gone));
    ASSERT_TRUE(waitForPasses());
    ASSERT_TRUE(QDir(gone.path()).removeRecursively());

    relaunch();

    ASSERT_EQ(workspace->locationList().locations().size(), 1);
    EXPECT_EQ(workspace->locationList().locations()[0].url, kept);
    const auto stored = StoredBookmark::decodeList(storedLocations());
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1);
    // The kept location has the same id in memory and in the store, so no new one was handed out
    // for it.
    EXPECT_EQ(stored->at(0).id, workspace->locationList().locations()[0].id);
    EXPECT_EQ(vaultList(), QStringList{kept.path()});
}

TEST_F(LaunchRestoreTest, WhenEveryLocationFailsBothListsAreEmptied) {
    const FilePath gone = makeVault("gone", {"b.md"});
    ASSERT_TRUE(workspace->locationList().addLocation(gone));
    ASSERT_TRUE(waitForPasses());
    ASSERT_TRUE(QDir(gone.path()).removeRecursively());
    relaunch();
    EXPECT_TRUE(workspace->locationList().locations().isEmpty());
    EXPECT_EQ(storedLocations(), "[]");
    EXPECT_EQ(vaultList(), QStringList());
}

TEST_F(LaunchRestoreTest, AStoredEmptyListWritesTheVaultListOnly) {
    // The space matters: a list written by the app reads "[]", as in the test before, so it would
    // give away a rewrite.
    preferences->setBytes("locationBookmarks", "[ ]");
    relaunch();
    EXPECT_EQ(storedLocations(), "[ ]") << "not rewritten";
    EXPECT_EQ(vaultList(), QStringList());
}

TEST_F(LaunchRestoreTest, AListThatDoesNotDecodeIsLeftAloneAndNothingIsWritten) {
    preferences->setBytes("locationBookmarks", "not json");
    relaunch();
    EXPECT_TRUE(workspace->locationList().locations().isEmpty());
    EXPECT_EQ(storedLocations(), "not json");
    // "<no file>" is a missing vault list, unlike the empty one of the two tests above. Stored
    // bytes that cannot be read must not be taken for having no locations.
    EXPECT_EQ(vaultList(), QStringList{"<no file>"});
}

TEST_F(LaunchRestoreTest, AStaleLocationBookmarkIsRenewedOrKeptWhenRenewalFails) {
    const FilePath vault = makeVault("vault", {"a.md"});
    ASSERT_TRUE(workspace->locationList().addLocation(vault));
    ASSERT_TRUE(waitForPasses());
    const QByteArray stale = workspace->locationList().locations()[0].bookmarkData;
    // Another folder now lives at the path.
    ASSERT_TRUE(QDir().rename(vault.path(), notesFolder + "/old"));
    makeVault("vault", {"b.md"});

    auto codec = std::make_shared<SwitchableCodec>();
    codec->failToMake = true;
    WorkspaceServices next = services();
    next.bookmarks = codec;
    relaunch(next);
    ASSERT_EQ(workspace->locationList().locations().size(), 1);
    // A failed renewal costs nothing: the location is restored, with the old bookmark both in
    // memory and in the store.
    EXPECT_EQ(workspace->locationList().locations()[0].bookmarkData, stale);
    EXPECT_EQ(StoredBookmark::decodeList(storedLocations())->at(0).bookmarkData, stale);

    // The workspace uses this same codec object, so the flag is enough to let the second launch
    // renew the bookmark that the first one had to keep.
    codec->failToMake = false;
    relaunch(next);
    ASSERT_EQ(workspace->locationList().locations().size(), 1);
    EXPECT_EQ(workspace->locationList().locations()[0].bookmarkData, bookmarkOf(vault));
    EXPECT_EQ(StoredBookmark::decodeList(storedLocations())->at(0).bookmarkData, bookmarkOf(vault));
    // The tree shows b.md, so the location follows the path to the new folder and not the old
    // folder to its new name.
    EXPECT_TRUE(waitUntil(
        [&] { return treeNames(workspace->locationList().locations()[0].fileTree) == QStringList{"b.md"}; }));
}

TEST_F(LaunchRestoreTest, RecentFilesComeBackWithAccessOnlyWhereNeeded) {
    const FilePath vault = makeVault("vault", {"inside.md"});
    ASSERT_TRUE(workspace->locationList().addLocation(vault));
    const FilePath inside = FilePath::fromPath(vault.path() + "/inside.md");
    const FilePath outside = writeNote("outside.md", "o");
    const FilePath refused = writeNote("refused.md", "r");
    const FilePath gone = writeNote("gone.md", "g");
    // One recent file for each outcome: covered by a location, granted on its own, refused, and no
    // longer there.
    preferences->setBytesList("recentBookmarks",
                              {bookmarkOf(inside), bookmarkOf(outside), bookmarkOf(refused), bookmarkOf(gone)});
    QFile::remove(gone.path());
    access->refused << refused;
    // Adding the vault may have started accesses already; only those of the relaunch are to be
    // counted.
    access->started.clear();

    relaunch();

    // The order is kept, and the refused file stays listed: only a bookmark that does not resolve
    // removes an entry.
    EXPECT_EQ(workspace->recents().recentFiles(), (QList<FilePath>{inside, outside, refused}));
    EXPECT_FALSE(access->started.contains(inside)) << "covered by the location";
    EXPECT_TRUE(workspace->access().accessedURLs().contains(outside));
    // Access was asked for and denied, which is why it shows among the attempts but not among the
    // accessed files.
    EXPECT_TRUE(access->started.contains(refused));
    EXPECT_FALSE(workspace->access().accessedURLs().contains(refused));
    // The unresolvable one is gone from the stored list at once.
    EXPECT_EQ(preferences->bytesList("recentBookmarks"),
              (QList<QByteArray>{bookmarkOf(inside), bookmarkOf(outside), bookmarkOf(refused)}));
}

TEST_F(LaunchRestoreTest, RecentsWithAnElementThatIsNoBookmarkAreIgnoredAndKept) {
    // Stores a plain text where a list of bookmarks is expected; the launch must neither use it
    // nor replace it with an empty list.
    preferences->setText("recentBookmarks", "junk");
    relaunch();
    EXPECT_TRUE(workspace->recents().recentFiles().isEmpty());
    EXPECT_EQ(preferences->text("recentBookmarks"), "junk");
}

TEST_F(LaunchRestoreTest, TeardownStopsEveryAccessAndWatch) {
    const FilePath vault = makeVault("vault", {"a.md"});
    ASSERT_TRUE(workspace->locationList().addLocation(vault));
    const FilePath outside = writeNote("outside.md", "o");
    preferences->setBytes("lastOpenFileURL", bookmarkOf(outside));
    relaunch();
    // One access for the vault and one for the last opened file, which lies outside it and so
    // needs its own.
    ASSERT_EQ(workspace->access().accessedURLs().size(), 2);
    // The first relaunch has already torn down a workspace; clearing here leaves only the stops of
    // the second.
    access->stopped.clear();
    relaunch();
    // Compared as sets, because the order in which accesses are stopped is not part of the
    // promise.
    EXPECT_EQ(QSet<FilePath>(access->stopped.begin(), access->stopped.end()), (QSet<FilePath>{vault, outside}));
}

}  // namespace
}  // namespace ombrel::test
