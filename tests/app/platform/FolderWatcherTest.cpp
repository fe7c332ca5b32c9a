#include "app/platform/InotifyFolderWatcher.h"
#include "tests/app/support/FakeFolderWatcher.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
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

class FolderWatcherTest : public ::testing::Test {
protected:
    FolderWatcherTest() {
        QObject::connect(&watcher, &FolderWatcher::batchReady, &watcher,
                         [this](const QUuid& id) { delivered << id; });
        watcher.watch(witnessId, filePath(witnessVault.path()));
    }

    void watchVault(const std::string& root) { watcher.watch(vaultId, filePath(root)); }
    // The folders the workspace hands the watcher: the app's index folder and its log folder.
    void ignoreTheAppsDataFolders() {
        const QString dataRoot = QString::fromStdString(home.path()) + "/.local/share";
        watcher.setIgnoredFolders({dataRoot + "/com.holtrig.parvane", dataRoot + "/Parvane"});
    }
    int batchesFor(const QUuid& id) const { return static_cast<int>(delivered.count(id)); }
    bool waitForBatches(const QUuid& id, int count) {
        return QTest::qWaitFor([&] { return batchesFor(id) >= count; }, 5000);
    }
    // Changes the witness location and waits for its batch. Its window opened after every event caused before,
    // so once its batch is here, any batch those events would have caused is here too.
    void settle() {
        const int before = batchesFor(witnessId);
        witnessVault.write("witness.md", std::to_string(before));
        ASSERT_TRUE(waitForBatches(witnessId, before + 1)) << "the witness location got no batch";
    }
    void expectNoBatchAfter(const std::function<void()>& change, const std::string& what) {
        const int before = batchesFor(vaultId);
        change();
        settle();
        EXPECT_EQ(batchesFor(vaultId), before) << what;
    }
    void expectBatchAfter(const std::function<void()>& change, const std::string& what) {
        const int before = batchesFor(vaultId);
        change();
        EXPECT_TRUE(waitForBatches(vaultId, before + 1)) << what;
    }

    ScopedAppHome home;
    TempDir vault, outside, witnessVault;
    QStringList logged;
    InotifyFolderWatcher watcher{[this](const QString& line) { logged << line; }};
    QList<QUuid> delivered;
    const QUuid vaultId = QUuid::createUuid();
    const QUuid witnessId = QUuid::createUuid();
};

TEST_F(FolderWatcherTest, ABurstOfChangesGivesOneBatchWhenTheWindowCloses) {
    vault.write("notes/old.md", "old");
    watchVault(vault.path());

    QElapsedTimer sinceFirstChange;
    sinceFirstChange.start();
    for (int i = 0; i < 100; ++i) vault.write("notes/n" + std::to_string(i) + ".md", "text");
    fs::rename(vault / "notes/old.md", vault / "notes/renamed.md");
    fs::remove(vault / "notes/n0.md");
    ASSERT_TRUE(waitForBatches(vaultId, 1));
    EXPECT_GE(sinceFirstChange.elapsed(), FolderWatcher::kBatchWindow.count() - 50);
    settle();
    EXPECT_EQ(batchesFor(vaultId), 1);

    expectBatchAfter([&] { vault.write("later.md", "x"); }, "a change after the quiet spell opens a new window");
    settle();
    EXPECT_EQ(batchesFor(vaultId), 2);
}

TEST_F(FolderWatcherTest, FoldersAreWatchedAsTheyAppear) {
    outside.write("incoming/inner/deep/keep.md", "x");
    vault.write("before/x.md", "x");
    watchVault(vault.path());

    struct Case {
        std::string what;
        std::function<void()> appear;
        std::string folderInside;  // where a later change must be reported
    };
    const std::vector<Case> cases = {
        {"a new folder", [&] { fs::create_directory(vault / "fresh"); }, "fresh"},
        {"a new folder tree in one go", [&] { fs::create_directories(vault / "a/b/c"); }, "a/b/c"},
        {"a folder with files made right away", [&] { vault.write("quick/one/two.md", "x"); }, "quick/one"},
        {"a tree moved in from outside",
         [&] { fs::rename(outside / "incoming", vault / "incoming"); }, "incoming/inner/deep"},
        {"a folder renamed inside the vault", [&] { fs::rename(vault / "before", vault / "after"); }, "after"},
        {"a folder moved below a new one",
         [&] {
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

TEST_F(FolderWatcherTest, ARootChosenThroughALinkIsFollowed) {
    vault.write("sub/a.md", "x");
    fs::create_directory_symlink(vault.path(), outside / "vault-link");
    watchVault(outside / "vault-link");
    expectBatchAfter([&] { vault.write("sub/b.md", "x"); }, "a change in a subfolder of the linked root");
}

TEST_F(FolderWatcherTest, ChangesOutsideTheWatchedTreeAreNotReported) {
    outside.write("linked/target.md", "x");
    vault.write("movable/inner/a.md", "x");
    fs::create_directory_symlink(outside / "linked", vault / "link");
    fs::create_directory_symlink(vault.path(), vault / "loop");  // a walk that followed links would never end
    fs::create_directory_symlink("..", vault / "movable/up");
    watchVault(vault.path());

    expectNoBatchAfter([&] { outside.write("linked/target.md", "changed"); }, "inside a linked folder");
    expectNoBatchAfter([&] { outside.write("linked/new/deeper.md", "x"); }, "new folder inside a linked folder");

    expectBatchAfter([&] { fs::rename(vault / "movable", outside / "moved"); }, "moving a folder out is a change");
    expectNoBatchAfter([&] { outside.write("moved/inner/a.md", "changed"); }, "inside a folder moved out");
    expectNoBatchAfter([&] { outside.write("moved/b.md", "x"); }, "at the top of a folder moved out");
}

TEST_F(FolderWatcherTest, TheAppsOwnDataFolderIsIgnoredWhenAVaultHoldsIt) {
    const std::string home = this->home.path();
    const std::string dataRoot = home + "/.local/share";
    fs::create_directories(dataRoot + "/com.holtrig.parvane/indexes");
    fs::create_directories(home + "/notes");
    ignoreTheAppsDataFolders();
    watchVault(home);

    const auto writeFile = [](const std::string& path) { std::ofstream(path) << "bytes"; };
    expectNoBatchAfter([&] { writeFile(dataRoot + "/com.holtrig.parvane/indexes/x.sqlite"); }, "index write");
    expectNoBatchAfter([&] { fs::create_directories(dataRoot + "/Parvane"); }, "new folder in the data folder");
    expectNoBatchAfter([&] { writeFile(dataRoot + "/Parvane/diagnostic.log"); }, "log write in a new folder");
    expectBatchAfter([&] { writeFile(home + "/notes/a.md"); }, "a note beside the data folder");
    expectBatchAfter([&] { writeFile(dataRoot + "/other-app.txt"); }, "another program's data is the user's");
}

TEST_F(FolderWatcherTest, ADataFolderMadeAfterTheWatchStartedIsIgnoredToo) {
    const std::string home = this->home.path();
    fs::create_directories(home + "/.local/share");
    ignoreTheAppsDataFolders();
    watchVault(home);

    expectNoBatchAfter([&] { fs::create_directories(home + "/.local/share/com.holtrig.parvane"); }, "creation");
    expectNoBatchAfter([&] { std::ofstream(home + "/.local/share/com.holtrig.parvane/vaults.json") << "{}"; },
                       "write inside");
}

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
    watcher.watch(witnessId, filePath(witnessVault.path()));
    expectNoBatchAfter([&] { vault.write("d.md", "x"); }, "after unwatchAll");
}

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

TEST_F(FolderWatcherTest, AFullEventQueueRefreshesEveryLocation) {
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    long queueLimit = 0;
    limitFile >> queueLimit;
    if (queueLimit <= 0 || queueLimit > 200000) GTEST_SKIP() << "queue limit " << queueLimit;
    TempDir quietVault;
    const QUuid quietId = QUuid::createUuid();
    watchVault(vault.path());
    watcher.watch(quietId, filePath(quietVault.path()));

    // Alternating writes to two files queue one event each (the kernel merges only repeats of the last event),
    // and nothing reads the queue while this loop runs.
    const int first = ::open((vault / "a.log").c_str(), O_WRONLY | O_CREAT, 0644);
    const int second = ::open((vault / "b.log").c_str(), O_WRONLY | O_CREAT, 0644);
    for (long i = 0; i < queueLimit + 100; ++i) ASSERT_EQ(::write(i % 2 ? first : second, "x", 1), 1);
    ::close(first);
    ::close(second);
    fs::create_directory(vault / "lost");  // its creation event no longer fits in the queue

    EXPECT_TRUE(waitForBatches(vaultId, 1));
    EXPECT_TRUE(waitForBatches(quietId, 1)) << "a location without changes is refreshed too";
    EXPECT_TRUE(waitForBatches(witnessId, 1));
    expectBatchAfter([&] { vault.write("lost/found.md", "x"); }, "a folder made during the overflow is watched");
}

TEST_F(FolderWatcherTest, AFullWatchTableIsLoggedOnceAndTheLocationIsPolled) {
    vault.write("full/a.md", "x");
    TempDir secondVault;
    secondVault.write("full/a.md", "x");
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
    expectBatchAfter([&] { fs::remove(vault / "full/a.md"); }, "a removal seen by polling");

    // Both polled locations are compared on the same tick, so the second one's batch bounds the wait.
    const int before = batchesFor(vaultId);
    watcher.unwatch(vaultId);
    vault.write("full/b.md", "x");
    secondVault.write("full/b.md", "x");
    EXPECT_TRUE(waitForBatches(secondId, 1));
    EXPECT_EQ(batchesFor(vaultId), before) << "an unwatched location is no longer polled";
}

TEST(FakeFolderWatcherTest, DeliversBatchesOnlyForWatchedLocations) {
    test::FakeFolderWatcher fake;
    QList<QUuid> delivered;
    QObject::connect(&fake, &FolderWatcher::batchReady, [&](const QUuid& id) { delivered << id; });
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
