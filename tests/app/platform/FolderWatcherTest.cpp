/*
 * Runs an inotify-based watcher on temporary folders and checks which batches of changed paths it
 * sends for each watched location. The fixture stores each batchReady signal by location id; a
 * test changes the disk, then runs the event loop until a batch count rises. To show that a change
 * sends nothing, a second, unrelated witness location is changed afterwards and its batch ends the
 * wait, so no test has to sleep for a guessed time. Tests that mount disks first move into a mount
 * table of their own, and the last two cover the change set and the fake watcher without touching
 * the disk.
 */
#include "app/platform/InotifyFolderWatcher.h"
#include "tests/app/support/FakeFolderWatcher.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using test::ScopedAppHome;
using test::TempDir;

FilePath filePath(const std::string& path) { return FilePath::fromPath(QString::fromStdString(path)); }

// Shared set-up for tests on the disk: one watcher, the vault under test, a folder outside it, and
// the witness vault. The helpers compare batch counts taken before and after a change, so a batch
// still pending from an earlier step is counted with the next one. Settle first wherever an exact
// count, or the absence of a batch, matters.
class FolderWatcherTest : public ::testing::Test {
protected:
    // The signal is connected before the first watch starts, so no batch can be missed. The
    // witness is watched for the whole test, because settle() depends on it.
    FolderWatcherTest() {
        QObject::connect(&watcher, &FolderWatcher::batchReady, &watcher,
                         [this](const QUuid& id, const FolderChanges& changes) {
                             // One entry goes into delivered and one into batches for each signal.
                             // The two stay in step, so a count from batchesFor(id) is also the
                             // index in batches[id] of the next batch to come.
                             delivered << id;
                             batches[id] << changes;
                         });
        watcher.watch(witnessId, filePath(witnessVault.path()));
    }

    // Calls with a new root reuse the same vaultId, which is how tests move the location from one
    // folder to another without calling unwatch.
    void watchVault(const std::string& root) { watcher.watch(vaultId, filePath(root)); }
    // The folders the workspace hands the watcher: the app's index folder and its log folder.
    void ignoreTheAppsDataFolders() {
        // The ignored paths are built from the temporary home, so a vault that has that home as
        // its root contains both of them.
        const QString dataRoot = QString::fromStdString(home.path()) + "/.local/share";
        watcher.setIgnoredFolders({dataRoot + "/com.holtrig.parvane", dataRoot + "/Parvane"});
    }
    // Counts how often the id appears in delivered, which gives the number of batches so far, and
    // 0 for an id that has had none.
    int batchesFor(const QUuid& id) const { return static_cast<int>(delivered.count(id)); }
    // Runs the event loop until the count is reached, or gives up and returns false after 5000 ms.
    // The test is "at least", since one change may lead to more than one batch before the loop
    // looks again.
    bool waitForBatches(const QUuid& id, int count) {
        return QTest::qWaitFor([&] { return batchesFor(id) >= count; }, 5000);
    }
    // Changes the witness location and waits for its batch. Its window opened after every event caused before,
    // so once its batch is here, any batch those events would have caused is here too.
    void settle() {
        // The count is also the text written, so each call changes the file's content: the first
        // writes 0 and, once that batch is in, the next writes 1 or more.
        const int before = batchesFor(witnessId);
        witnessVault.write("witness.md", std::to_string(before));
        // A failed ASSERT leaves only this function, so the caller goes on with its own checks
        // after the failure is recorded.
        ASSERT_TRUE(waitForBatches(witnessId, before + 1)) << "the witness location got no batch";
    }
    // Takes the count, makes the change, lets the witness batch arrive and expects the same count.
    // A late batch from an earlier step would fail this check too, so such a step must be waited
    // for first.
    void expectNoBatchAfter(const std::function<void()>& change, const std::string& what) {
        const int before = batchesFor(vaultId);
        change();
        settle();
        EXPECT_EQ(batchesFor(vaultId), before) << what;
    }
    // Returns as soon as one more batch is in, without waiting for further ones. A caller that
    // needs an exact total calls settle() afterwards.
    void expectBatchAfter(const std::function<void()>& change, const std::string& what) {
        const int before = batchesFor(vaultId);
        change();
        EXPECT_TRUE(waitForBatches(vaultId, before + 1)) << what;
    }

    // Members are built in this order and destroyed in reverse, so the watcher goes away before
    // the temporary folders it watches are destroyed.
    ScopedAppHome home;
    TempDir vault, outside, witnessVault;
    QStringList logged;
    // The log callback appends to logged, which therefore has to be declared above the watcher.
    // Tests read it to see how often the watcher reported a problem.
    InotifyFolderWatcher watcher{[this](const QString& line) { logged << line; }};
    QList<QUuid> delivered;
    QMap<QUuid, QList<FolderChanges>> batches;  // what each batch said, by location
    const QUuid vaultId = QUuid::createUuid();
    const QUuid witnessId = QUuid::createUuid();
};

// Makes 100 files, a rename and a removal without running the event loop in between, then expects
// a single batch for all of them. A later change must give a second one.
TEST_F(FolderWatcherTest, ABurstOfChangesGivesOneBatchWhenTheWindowCloses) {
    vault.write("notes/old.md", "old");
    watchVault(vault.path());

    // The timer starts before the first write, so the time measured covers at least the whole
    // window. The 50 ms taken off below leaves room for timer inaccuracy.
    QElapsedTimer sinceFirstChange;
    sinceFirstChange.start();
    for (int i = 0; i < 100; ++i) vault.write("notes/n" + std::to_string(i) + ".md", "text");
    fs::rename(vault / "notes/old.md", vault / "notes/renamed.md");
    fs::remove(vault / "notes/n0.md");
    ASSERT_TRUE(waitForBatches(vaultId, 1));
    EXPECT_GE(sinceFirstChange.elapsed(), FolderWatcher::kBatchWindow.count() - 50);
    // The wait above ends at the first batch, so only after settling does a count of 1 prove that
    // the burst was not split in two.
    settle();
    EXPECT_EQ(batchesFor(vaultId), 1);

    expectBatchAfter([&] { vault.write("later.md", "x"); }, "a change after the quiet spell opens a new window");
    settle();
    EXPECT_EQ(batchesFor(vaultId), 2);
}

TEST_F(FolderWatcherTest, ABatchListsThePathsThatChanged) {
    vault.write("a/old.md", "x");
    vault.write("a/x.md", "x");
    vault.write("a/sub/inner.md", "x");
    fs::create_directory(vault / "b");
    watchVault(vault.path());

    struct Case {
        std::string what;
        std::function<void()> change;
        // A rename is expected under both its old and its new path. A moved folder is listed by
        // its own two paths, without the files in it, so a/sub/inner.md does not appear.
        QSet<QString> paths;
    };
    const std::vector<Case> cases = {
        {"a new note", [&] { vault.write("a/new.md", "x"); }, {"a/new.md"}},
        {"an edit", [&] { vault.write("a/old.md", "changed"); }, {"a/old.md"}},
        {"a removal", [&] { fs::remove(vault / "a/old.md"); }, {"a/old.md"}},
        {"a rename", [&] { fs::rename(vault / "a/x.md", vault / "a/y.md"); }, {"a/x.md", "a/y.md"}},
        {"a folder moved", [&] { fs::rename(vault / "a/sub", vault / "b/sub"); }, {"a/sub", "b/sub"}},
        {"a link to a folder", [&] { fs::create_directory_symlink(outside.path(), vault / "out"); }, {"out"}},
        {"a file in a hidden folder", [&] { vault.write(".hidden/h.md", "x"); }, {".hidden"}},
    };
    for (const Case& c : cases) {
        const int before = batchesFor(vaultId);
        c.change();
        // An ASSERT, because the later cases build on the change made here.
        ASSERT_TRUE(waitForBatches(vaultId, before + 1)) << c.what;
        settle();
        QSet<QString> seen;
        // One change may be spread over several batches, so the paths of all batches since the
        // count was taken are joined before comparing. If 2 batches were in before, reading starts
        // at index 2.
        for (qsizetype i = before; i < batches[vaultId].size(); ++i) {
            EXPECT_FALSE(batches[vaultId][i].everything) << c.what;
            seen.unite(batches[vaultId][i].paths);
        }
        // A new folder's own events may come before or after its watch: either way the folder is listed.
        if (c.what == "a file in a hidden folder") seen.remove(".hidden/h.md");
        EXPECT_EQ(seen, c.paths) << c.what;
    }

    // When the root itself moves, no path relative to it can describe the change, so the batch is
    // expected to say that everything may have changed. This comes last, as the vault is gone from
    // its place afterwards.
    expectBatchAfter([&] { fs::rename(vault.path(), outside / "moved-root"); }, "the root moved away");
    EXPECT_TRUE(batches[vaultId].constLast().everything);
}

// An inotify watch covers one folder and not its subfolders, so each new folder needs a watch of
// its own. Each case makes a folder appear and then writes a note in its deepest part, which is
// reported only if the watcher got that far down.
TEST_F(FolderWatcherTest, FoldersAreWatchedAsTheyAppear) {
    outside.write("incoming/inner/deep/keep.md", "x");
    vault.write("before/x.md", "x");
    watchVault(vault.path());

    struct Case {
        std::string what;
        std::function<void()> appear;
        std::string folderInside;  // where a later change must be reported
    };
    // The order matters: the last case moves the folder fresh, which the first case made.
    const std::vector<Case> cases = {
        {"a new folder", [&] { fs::create_directory(vault / "fresh"); }, "fresh"},
        {"a new folder tree in one go", [&] { fs::create_directories(vault / "a/b/c"); }, "a/b/c"},
        {"a folder with files made right away", [&] { vault.write("quick/one/two.md", "x"); }, "quick/one"},
        {"a tree moved in from outside",
         [&] { fs::rename(outside / "incoming", vault / "incoming"); }, "incoming/inner/deep"},
        {"a folder renamed inside the vault", [&] { fs::rename(vault / "before", vault / "after"); }, "after"},
        {"a folder moved below a new one",
         [&] {
             // Both steps happen before the event loop runs again. By the time the watcher reads
             // about holder, fresh is already inside it, and must still end up watched under its
             // new path.
             fs::create_directory(vault / "holder");
             fs::rename(vault / "fresh", vault / "holder/fresh");
         },
         "holder/fresh"},
    };
    for (const Case& c : cases) {
        expectBatchAfter(c.appear, c.what + ": appearing");
        expectBatchAfter([&] { vault.write(c.folderInside + "/note.md", c.what); }, c.what + ": change inside");
    }
}

// The root is given as a link, while the write goes through the real path. A link chosen as the
// root is followed, unlike the links inside a vault in the next test.
TEST_F(FolderWatcherTest, ARootChosenThroughALinkIsFollowed) {
    vault.write("sub/a.md", "x");
    fs::create_directory_symlink(vault.path(), outside / "vault-link");
    watchVault(outside / "vault-link");
    expectBatchAfter([&] { vault.write("sub/b.md", "x"); }, "a change in a subfolder of the linked root");
}

// Covers two ways for a folder to lie outside the tree: reached through a link in the vault, or
// moved out of it after it was watched. The writes go through the real paths outside, so a batch
// could only come from a watch on the folder itself.
TEST_F(FolderWatcherTest, ChangesOutsideTheWatchedTreeAreNotReported) {
    outside.write("linked/target.md", "x");
    vault.write("movable/inner/a.md", "x");
    fs::create_directory_symlink(outside / "linked", vault / "link");
    fs::create_directory_symlink(vault.path(), vault / "loop");  // a walk that followed links would never end
    // This relative link leads from movable back to the vault's root, giving a second loop, one
    // level down. Once movable is moved out, the same link leads to the outside folder instead.
    fs::create_directory_symlink("..", vault / "movable/up");
    watchVault(vault.path());

    expectNoBatchAfter([&] { outside.write("linked/target.md", "changed"); }, "inside a linked folder");
    expectNoBatchAfter([&] { outside.write("linked/new/deeper.md", "x"); }, "new folder inside a linked folder");

    expectBatchAfter([&] { fs::rename(vault / "movable", outside / "moved"); }, "moving a folder out is a change");
    // An inotify watch belongs to the folder and not to its path, so it survives a rename. The
    // watcher has to drop the watches of the moved folder and of those below it, or this write
    // would still be reported as the vault's.
    expectNoBatchAfter([&] { outside.write("moved/inner/a.md", "changed"); }, "inside a folder moved out");
    expectNoBatchAfter([&] { outside.write("moved/b.md", "x"); }, "at the top of a folder moved out");
}

// Here the vault is the whole home folder, so the app's own writes land inside it. If they were
// reported, each index or log write could set off another refresh.
TEST_F(FolderWatcherTest, TheAppsOwnDataFolderIsIgnoredWhenAVaultHoldsIt) {
    // This local name hides the fixture's member, hence the explicit this->.
    const std::string home = this->home.path();
    const std::string dataRoot = home + "/.local/share";
    // Only the index folder exists before the watch starts. The log folder is made later, so both
    // an existing and a new ignored folder are covered.
    fs::create_directories(dataRoot + "/com.holtrig.parvane/indexes");
    fs::create_directories(home + "/notes");
    // Set before the vault is watched, so the first walk already knows which folders to leave out.
    ignoreTheAppsDataFolders();
    watchVault(home);

    const auto writeFile = [](const std::string& path) { std::ofstream(path) << "bytes"; };
    expectNoBatchAfter([&] { writeFile(dataRoot + "/com.holtrig.parvane/indexes/x.sqlite"); }, "index write");
    expectNoBatchAfter([&] { fs::create_directories(dataRoot + "/Parvane"); }, "new folder in the data folder");
    expectNoBatchAfter([&] { writeFile(dataRoot + "/Parvane/diagnostic.log"); }, "log write in a new folder");
    expectBatchAfter([&] { writeFile(home + "/notes/a.md"); }, "a note beside the data folder");
    // The file lies directly in .local/share, beside the two ignored folders. Ignoring applies to
    // those folders alone and not to the parent they share.
    expectBatchAfter([&] { writeFile(dataRoot + "/other-app.txt"); }, "another program's data is the user's");
}

// Takes the root away in several ways and brings it back at the same path. Both moments must give
// an "everything" batch, and afterwards notes in the root and in its subfolder must be reported by
// path again.
TEST_F(FolderWatcherTest, ARootThatGoesAndComesBackIsWatchedAgain) {
    // The root sits one level down in shelf, so that cases can remove or rename its parent as
    // well.
    const std::string shelf = outside / "shelf";
    const std::string root = shelf + "/vault";
    const std::string away = outside / "away";
    struct Case {
        std::string what;
        std::function<void()> go, comeBack;
        std::string elsewhere;  // a folder the root's folder still lives on as, whose changes are not the vault's
    };
    const std::vector<Case> cases = {
        {"renamed away and back", [&] { fs::rename(root, away); }, [&] { fs::rename(away, root); }, away},
        {"deleted and made again", [&] { fs::remove_all(root); }, [&] { fs::create_directories(root + "/sub"); }},
        {"deleted with its parent, made again in one go", [&] { fs::remove_all(shelf); },
         [&] { fs::create_directories(root + "/sub"); }},
        {"deleted with its parent, made again a folder at a time", [&] { fs::remove_all(shelf); },
         [&] {
             fs::create_directory(shelf);
             settle();  // the parent's return is seen before the root's
             fs::create_directory(root);
             fs::create_directory(root + "/sub");
         }},
        {"its parent renamed away (seen at a change inside) and back",
         [&] {
             fs::rename(shelf, away);
             // Renaming the parent raises no inotify event on the root's folder or on anything
             // below it. The write inside gives the watcher an event from which it can find that
             // the root is no longer at its path.
             std::ofstream(away + "/vault/sub/meanwhile.md") << "x";
         },
         [&] { fs::rename(away, shelf); }, away + "/vault"},
        {"renamed away, another folder moved in its place", [&] { fs::rename(root, away); },
         [&] {
             // The replacement is a different folder at the same path, while the old one lives on
             // as away. It gets its own sub because the checks after the return write there.
             fs::create_directories(outside / "other/sub");
             fs::rename(outside / "other", root);
         },
         away},
    };
    for (const Case& c : cases) {
        // Resets the disk for each case. Renaming a folder onto one that is not empty fails, so
        // away must be gone, and a root or shelf that is missing is made again.
        fs::remove_all(away);
        fs::create_directories(root + "/sub");
        watchVault(root);

        expectBatchAfter(c.go, c.what + ": going");
        EXPECT_TRUE(batches[vaultId].constLast().everything) << c.what;
        // Only the cases that rename something name a place where the old folder still exists.
        // After a deletion there is nothing left to write into.
        if (!c.elsewhere.empty()) {
            expectNoBatchAfter([&] { std::ofstream(c.elsewhere + "/sub/moved.md") << "x"; },
                               c.what + ": a change in the folder where it went");
        }
        expectBatchAfter(c.comeBack, c.what + ": coming back");
        EXPECT_TRUE(batches[vaultId].constLast().everything) << c.what;

        // Two notes are needed, since the subfolder and the root have separate watches and one
        // could be restored without the other.
        expectBatchAfter([&] { std::ofstream(root + "/sub/new.md") << "x"; }, c.what + ": a note made after");
        EXPECT_TRUE(batches[vaultId].constLast().paths.contains("sub/new.md")) << c.what;
        expectBatchAfter([&] { std::ofstream(root + "/top.md") << "x"; }, c.what + ": a note at the top");
        EXPECT_TRUE(batches[vaultId].constLast().paths.contains("top.md")) << c.what;
    }

    // Removes the parent too, so the watch starts with neither the root nor its folder present and
    // has to wait for both.
    fs::remove_all(shelf);
    watchVault(root);
    expectBatchAfter([&] { fs::create_directories(root + "/sub"); }, "a root missing when watched, made later");
    EXPECT_TRUE(batches[vaultId].constLast().everything);
    expectBatchAfter([&] { std::ofstream(root + "/sub/first.md") << "x"; }, "a note in the root made later");
    EXPECT_TRUE(batches[vaultId].constLast().paths.contains("sub/first.md"));
}

// Mounts made in a mount table of the test's own, so that nothing is mounted outside it; the watcher is made
// after it, as it follows the table it starts in.
struct PrivateMountTable {
    // The new table must come first; making the mounts private before it would change the table
    // shared with the rest of the system. Private, for the whole tree, keeps later mounts from
    // spreading back. Without the needed privileges a call fails and entered is false. Nothing
    // switches back, so the process stays in the new table after the test.
    const bool entered = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
};

// Bases are built from left to right, so the mount table is entered before the fixture makes its
// watcher. Swapping the two would start the watcher in the old table.
class MountedRootTest : public PrivateMountTable, public FolderWatcherTest {
protected:
    // Unmounts what a failed test left behind. It runs before the fixture's temporary folders are
    // destroyed, and MNT_DETACH lets it succeed even if a disk is still in use.
    ~MountedRootTest() override {
        for (const std::string& mounted : mounts) ::umount2(mounted.c_str(), MNT_DETACH);
    }
    // A fresh, empty disk at `folder`.
    void mountDisk(const std::string& folder) {
        // If the mount fails, the ASSERT returns before the folder is recorded, so mounts lists
        // only disks that are really there.
        ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
        mounts.push_back(folder);
    }
    void unmountDisk(const std::string& folder) {
        // Without MNT_DETACH the call fails while something on the disk is in use, for example an
        // open file.
        ASSERT_EQ(::umount2(folder.c_str(), 0), 0) << std::strerror(errno);
        // Removes the record so the destructor doesn't unmount the folder again. The folder must
        // be given exactly as it was to mountDisk, since it is looked up by its text.
        mounts.erase(std::find(mounts.begin(), mounts.end(), folder));
    }
    void expectEverythingAfter(const std::function<void()>& change, const std::string& what) {
        expectBatchAfter(change, what);
        EXPECT_TRUE(batches[vaultId].constLast().everything) << what;
    }
    // The name is used both to write the note and as the expected path, so the note has to lie
    // directly in the root.
    void expectNoteReported(const std::string& root, const std::string& name, const std::string& what) {
        expectBatchAfter([&] { std::ofstream(root + "/" + name) << "x"; }, what);
        EXPECT_TRUE(batches[vaultId].constLast().paths.contains(QString::fromStdString(name))) << what;
    }

    std::vector<std::string> mounts;
};

// Covers a root that lies on a disk, then a root that is itself the mount point. Both times the
// path stays the same while the folder behind it changes.
TEST_F(MountedRootTest, ARootOnADiskOrUnderOneIsWatchedAgainWhenTheMountsChange) {
    // Checked before the first mount, since outside a private table the test would alter the
    // system's mounts.
    if (!entered) GTEST_SKIP() << "no mount table of its own here";
    const std::string drive = outside / "drive";
    const std::string onDisk = drive + "/notes";
    fs::create_directory(drive);
    mountDisk(drive);
    fs::create_directory(onDisk);
    watchVault(onDisk);
    expectEverythingAfter([&] { unmountDisk(drive); }, "the disk taken out");
    expectEverythingAfter(
        [&] {
            mountDisk(drive);
            // The disk put back is a new, empty tmpfs, so the root has to be made on it again.
            fs::create_directory(onDisk);
        },
        "the disk put back");
    expectNoteReported(onDisk, "after.md", "a note on the disk put back");

    const std::string covered = vault.path();
    watchVault(covered);
    // Mounting over a folder raises no inotify event in it, and its old watches stay on the hidden
    // folder. The watcher can learn of this only from the mount table.
    expectEverythingAfter([&] { mountDisk(covered); }, "a disk mounted over the vault's folder");
    expectNoteReported(covered, "on-top.md", "a note on the disk over it");
    expectEverythingAfter([&] { unmountDisk(covered); }, "that disk taken out");
    expectNoteReported(covered, "below.md", "a note in the folder uncovered");
}

// The ignored folder doesn't exist when it is named or when the watch starts. Its parent does, so
// the creation itself happens in a watched folder and has to be filtered out there.
TEST_F(FolderWatcherTest, ADataFolderMadeAfterTheWatchStartedIsIgnoredToo) {
    const std::string home = this->home.path();
    fs::create_directories(home + "/.local/share");
    ignoreTheAppsDataFolders();
    watchVault(home);

    expectNoBatchAfter([&] { fs::create_directories(home + "/.local/share/com.holtrig.parvane"); }, "creation");
    expectNoBatchAfter([&] { std::ofstream(home + "/.local/share/com.holtrig.parvane/vaults.json") << "{}"; },
                       "write inside");
}

// Checks that unwatch cancels a batch that is already being collected, that the same id can be
// watched again, and that unwatchAll stops the vault as well.
TEST_F(FolderWatcherTest, UnwatchStopsBatchesAndDropsAnOpenWindow) {
    watchVault(vault.path());
    expectNoBatchAfter(
        [&] {
            vault.write("a.md", "x");
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);  // usually reads it: the window opens
            watcher.unwatch(vaultId);
        },
        "a window open when unwatched");
    expectNoBatchAfter([&] { vault.write("b.md", "x"); }, "a change after unwatch");

    watchVault(vault.path());
    expectBatchAfter([&] { vault.write("c.md", "x"); }, "watching again");
    watcher.unwatchAll();
    // unwatchAll dropped the witness too. Without watching it again, settle() would wait for a
    // batch that never comes.
    watcher.watch(witnessId, filePath(witnessVault.path()));
    expectNoBatchAfter([&] { vault.write("d.md", "x"); }, "after unwatchAll");
}

// Within one inotify instance, adding a watch for the same folder twice returns the same
// descriptor. Two locations on one folder can therefore share a watch, and releasing one location
// must not remove it from the other.
TEST_F(FolderWatcherTest, TwoLocationsOnOneFolderAreReportedAndReleasedApart) {
    vault.write("sub/a.md", "x");
    const QUuid twin = QUuid::createUuid();
    watchVault(vault.path());
    watcher.watch(twin, filePath(vault.path()));

    vault.write("sub/b.md", "x");
    EXPECT_TRUE(waitForBatches(vaultId, 1));
    EXPECT_TRUE(waitForBatches(twin, 1));

    watcher.unwatch(twin);
    expectBatchAfter([&] { vault.write("sub/c.md", "x"); }, "the remaining location still sees its subfolders");
    EXPECT_EQ(batchesFor(twin), 1);
}

// On overflow the kernel drops further events and queues one overflow event that names no folder.
// The watcher can't tell which location lost something, so each one has to be refreshed, even one
// without changes.
TEST_F(FolderWatcherTest, AFullEventQueueRefreshesEveryLocation) {
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    long queueLimit = 0;
    limitFile >> queueLimit;
    // The limit stays 0 if the file can't be read, and a very high limit would take too many
    // writes, so both skip the test.
    if (queueLimit <= 0 || queueLimit > 200000) GTEST_SKIP() << "queue limit " << queueLimit;
    TempDir quietVault;
    const QUuid quietId = QUuid::createUuid();
    watchVault(vault.path());
    watcher.watch(quietId, filePath(quietVault.path()));

    // Alternating writes to two files queue one event each (the kernel merges only repeats of the last event),
    // and nothing reads the queue while this loop runs.
    const int first = ::open((vault / "a.log").c_str(), O_WRONLY | O_CREAT, 0644);
    // Even turns of the loop write to this file and odd turns to the first. With a limit of 16384
    // that makes 16484 writes, 100 more than the queue holds.
    const int second = ::open((vault / "b.log").c_str(), O_WRONLY | O_CREAT, 0644);
    for (long i = 0; i < queueLimit + 100; ++i) ASSERT_EQ(::write(i % 2 ? first : second, "x", 1), 1);
    ::close(first);
    ::close(second);
    fs::create_directory(vault / "lost");  // its creation event no longer fits in the queue

    EXPECT_TRUE(waitForBatches(vaultId, 1));
    EXPECT_TRUE(waitForBatches(quietId, 1)) << "a location without changes is refreshed too";
    EXPECT_TRUE(waitForBatches(witnessId, 1));
    EXPECT_TRUE(batches[vaultId].constLast().everything);
    EXPECT_TRUE(batches[quietId].constLast().everything);
    // The creation event was lost, so this batch comes only if the refresh walked the tree again
    // and put a watch on the folder.
    expectBatchAfter([&] { vault.write("lost/found.md", "x"); }, "a folder made during the overflow is watched");
}

// When the system has no watches left, the watcher falls back to comparing the folder from time to
// time. Two locations run into the limit, yet one log line is expected.
TEST_F(FolderWatcherTest, AFullWatchTableIsLoggedOnceAndTheLocationIsPolled) {
    vault.write("full/a.md", "x");
    TempDir secondVault;
    secondVault.write("full/a.md", "x");
    // Stands in for the system call and fails for folders named "full" with ENOSPC, the error
    // inotify gives at its watch limit. Other folders get a real watch. The witness was watched
    // before this and has no such folder, so it isn't polled.
    watcher.setAddWatchForTesting([](int descriptor, const char* path, std::uint32_t mask) {
        if (fs::path(path).filename() == "full") {
            errno = ENOSPC;
            return -1;
        }
        return ::inotify_add_watch(descriptor, path, mask);
    });
    watchVault(vault.path());
    const QUuid secondId = QUuid::createUuid();
    watcher.watch(secondId, filePath(secondVault.path()));

    EXPECT_TRUE(watcher.isPolling(vaultId));
    EXPECT_TRUE(watcher.isPolling(secondId));
    EXPECT_FALSE(watcher.isPolling(witnessId));
    ASSERT_EQ(logged.size(), 1) << logged.join("\n").toStdString();
    EXPECT_TRUE(logged[0].contains("polling")) << logged[0].toStdString();

    expectBatchAfter([&] { vault.write("full/a.md", "changed"); }, "a change seen by polling");
    EXPECT_TRUE(batches[vaultId].constLast().everything) << "polling cannot say what changed";
    expectBatchAfter([&] { fs::remove(vault / "full/a.md"); }, "a removal seen by polling");

    // Both polled locations are compared on the same tick, so the second one's batch bounds the wait.
    const int before = batchesFor(vaultId);
    // The location is dropped before both files are written, with no event loop in between, so the
    // next comparison finds a change in both folders but may report only the second.
    watcher.unwatch(vaultId);
    vault.write("full/b.md", "x");
    secondVault.write("full/b.md", "x");
    EXPECT_TRUE(waitForBatches(secondId, 1));
    EXPECT_EQ(batchesFor(vaultId), before) << "an unwatched location is no longer polled";
}

// A change set holds either a list of paths or the mark that everything may have changed. A path
// in both sets is kept once, and taking on the mark empties the list, after which added paths are
// ignored.
TEST(FolderChangesTest, MergesAndTurnsIntoEverythingPastTheCap) {
    FolderChanges changes;
    EXPECT_TRUE(changes.isEmpty());
    changes.add("a.md");
    FolderChanges other;
    other.add("b/c.md");
    other.add("a.md");
    changes.merge(other);
    EXPECT_EQ(changes.paths, (QSet<QString>{"a.md", "b/c.md"}));
    changes.merge(FolderChanges::all());
    EXPECT_TRUE(changes.everything);
    EXPECT_TRUE(changes.paths.isEmpty());
    changes.add("later.md");
    EXPECT_TRUE(changes.paths.isEmpty()) << "everything stays everything";

    FolderChanges many;
    // The bound is inclusive, so this adds one path more than the cap: with a cap of 3 it would
    // add 0, 1, 2 and 3.
    for (qsizetype i = 0; i <= FolderChanges::kMaxPaths; ++i) many.add(QString::number(i));
    EXPECT_TRUE(many.everything);
}

// Checks the fake that other tests can use in place of the real watcher. No event loop runs here,
// so its batch has to arrive during deliverBatch itself, and one for an unwatched id must be
// dropped.
TEST(FakeFolderWatcherTest, DeliversBatchesOnlyForWatchedLocations) {
    test::FakeFolderWatcher fake;
    QList<QUuid> delivered;
    QObject::connect(&fake, &FolderWatcher::batchReady, [&](const QUuid& id, const FolderChanges&) { delivered << id; });
    const QUuid watched = QUuid::createUuid(), removed = QUuid::createUuid();
    fake.watch(watched, FilePath::fromPath("/v1"));
    fake.watch(removed, FilePath::fromPath("/v2"));
    fake.unwatch(removed);
    fake.deliverBatch(watched);
    fake.deliverBatch(removed);
    EXPECT_EQ(delivered, QList<QUuid>{watched});
}

}  // namespace
}  // namespace ombrel
