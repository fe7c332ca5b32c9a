/*
 * Drives the inotify watcher with real changes to files in a temporary folder and holds its fake
 * to the same behaviour. Signals flow into the fixture's `reports`, where reported() merges them
 * and waitFor() polls the result while events are processed. The tests fall into two groups:
 * changes after which the watch must go on, and those after which isWatching() must be false until
 * watch() is called again. Silence is checked only after settle(), which pushes pending events
 * through first.
 */
#include "app/platform/InotifyFileWatcher.h"
#include "tests/app/support/FakeFileWatcher.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using test::ScopedAppHome;
using test::TempDir;
using Events = FileWatcher::Events;

FilePath filePath(const std::string& path) { return FilePath::fromPath(QString::fromStdString(path)); }

// Closing the temporary stream at the end of the statement writes the text out, so the change has
// reached the file when the function returns.
void append(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::app) << text; }

class FileWatcherTest : public ::testing::Test {
protected:
    FileWatcherTest() {
        // Connected before a test can arm the watch, so no report is missed. The watcher is also
        // the context object, which ties the connection to its lifetime.
        QObject::connect(&watcher, &FileWatcher::fileChanged, &watcher,
                         [this](Events events) { reports << events; });
    }

    // A single change may arrive as one signal with several kinds or as several signals, and the
    // union hides that difference. After a clear it is empty.
    Events reported() const {
        Events all;
        for (Events events : reports) all |= events;
        return all;
    }
    // Waits until every kind in `expected` has been reported since the last clear.
    bool waitFor(Events expected) {
        // The mask ignores kinds that were not asked for, so tests that must rule some out, such
        // as Delete during an append, check reported() separately.
        return QTest::qWaitFor([&] { return (reported() & expected) == expected; }, 5000);
    }
    // Re-arms on a fresh file and writes to it: events still queued from before arrive first on the same
    // descriptor, so afterwards every report the earlier steps could cause is in.
    void settle() {
        // A name not used before in this test, so no earlier step can have touched the file. The
        // write that follows creates it, since watch() needs an existing file.
        const std::string witness = dir / ("witness" + std::to_string(++witnesses) + ".md");
        append(witness, "w");
        // This replaces whatever watch the test had, so afterwards isWatching() speaks of the
        // witness and the test's own file is no longer armed.
        ASSERT_TRUE(watcher.watch(filePath(witness)));
        const qsizetype before = reports.size();
        append(witness, "more");
        ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() > before; }, 5000));
        // Removes the entry added for the witness, leaving the list as the test's own steps made
        // it.
        reports.removeLast();
    }

    ScopedAppHome home;
    TempDir dir;
    // Built from dir, which must therefore be declared earlier. Every test starts with a fresh
    // note.md that holds "first".
    const std::string note = dir.write("note.md", "first");
    InotifyFileWatcher watcher;
    QList<Events> reports;
    int witnesses = 0;
};

TEST_F(FileWatcherTest, ChangesInPlaceAreReportedAndTheWatchStays) {
    struct Case {
        std::string what;
        std::function<void(const std::string&)> change;
        Events expected;
    };
    // Order matters, as each change meets the result of the last: "first more" after the append,
    // then "x" after the rewrite. The rewrite shortens the file, so Extend is not asked for there.
    // The hard link adds a second name and leaves the content alone, so no Write is expected.
    const std::vector<Case> cases = {
        {"append", [](const std::string& p) { append(p, " more"); }, Events(FileWatcher::Write | FileWatcher::Extend)},
        {"rewrite", [](const std::string& p) { std::ofstream(p) << "x"; }, FileWatcher::Write},
        {"mode change", [](const std::string& p) { ::chmod(p.c_str(), 0600); }, FileWatcher::Attrib},
        {"hard link", [](const std::string& p) { fs::create_hard_link(p, p + ".link"); },
         Events(FileWatcher::Attrib | FileWatcher::Link)},
    };
    ASSERT_TRUE(watcher.watch(filePath(note)));
    for (const Case& c : cases) {
        reports.clear();
        c.change(note);
        EXPECT_TRUE(waitFor(c.expected)) << c.what << ": got " << int(reported());
        // Only after the wait is it worth ruling these out: the kinds merged here include
        // everything that came with the expected ones.
        EXPECT_FALSE(reported() & (FileWatcher::Delete | FileWatcher::Rename)) << c.what;
        EXPECT_TRUE(watcher.isWatching()) << c.what;
    }
}

TEST_F(FileWatcherTest, AnAtomicReplaceIsADeleteAndTheWatchMovesToTheNewFile) {
    ASSERT_TRUE(watcher.watch(filePath(note)));
    for (int round = 0; round < 2; ++round) {
        reports.clear();
        const std::string temporary = dir.write("note.md.tmp", "replaced " + std::to_string(round));
        // Editors often save this way: write a temporary file, then rename it over the old one.
        // The watched file is gone although its path still leads to a file, so Delete is reported
        // and the watch goes on with the new file.
        fs::rename(temporary, note);
        EXPECT_TRUE(waitFor(FileWatcher::Delete)) << round;
        EXPECT_TRUE(watcher.isWatching()) << round;

        // Without this clear, a Write left from the replacement could pass for the edit that is
        // meant to prove the new watch.
        reports.clear();
        append(note, " edited");
        EXPECT_TRUE(waitFor(FileWatcher::Write)) << "the new file is watched, round " << round;
    }
}

TEST_F(FileWatcherTest, ADeletedFileStopsTheWatchUntilItIsArmedAgain) {
    ASSERT_TRUE(watcher.watch(filePath(note)));
    fs::remove(note);
    EXPECT_TRUE(waitFor(FileWatcher::Delete));
    EXPECT_FALSE(watcher.isWatching());

    reports.clear();
    dir.write("note.md", "recreated");
    // The file was recreated before this call, so a report caused by it would be in the list by
    // the time settle() returns.
    settle();
    EXPECT_TRUE(reports.isEmpty()) << "a file recreated later is not watched by itself";

    ASSERT_TRUE(watcher.watch(filePath(note)));
    reports.clear();
    append(note, "!");
    EXPECT_TRUE(waitFor(FileWatcher::Write));
}

TEST_F(FileWatcherTest, AFileDeletedWhileAnotherProgramHoldsItOpenIsADelete) {
    ASSERT_TRUE(watcher.watch(filePath(note)));
    // With a descriptor open, the unlinked file lives on until it is closed, and inotify holds
    // back its own deletion event until then. The watcher must notice that the name is gone, and
    // the descriptor is closed only after the checks.
    const int held = ::open(note.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    fs::remove(note);
    EXPECT_TRUE(waitFor(FileWatcher::Delete)) << "got " << int(reported());
    EXPECT_FALSE(watcher.isWatching());
    ::close(held);
}

TEST_F(FileWatcherTest, ARenamedFileIsNoLongerFollowed) {
    ASSERT_TRUE(watcher.watch(filePath(note)));
    const std::string moved = dir / "moved.md";
    // The file stays the same one under a new name, so the kernel's watch would still fire for it.
    // The watcher has to end that watch itself.
    fs::rename(note, moved);
    EXPECT_TRUE(waitFor(FileWatcher::Rename));
    EXPECT_FALSE(watcher.isWatching());

    reports.clear();
    append(moved, " changed where it went");
    settle();
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(FileWatcherTest, ArmingAnotherFileOrStoppingEndsTheEarlierWatch) {
    const std::string other = dir.write("other.md", "other");
    ASSERT_TRUE(watcher.watch(filePath(note)));
    ASSERT_TRUE(watcher.watch(filePath(other)));
    append(note, " not watched any more");
    reports.clear();
    append(other, " watched");
    EXPECT_TRUE(waitFor(FileWatcher::Write));
    settle();
    // The append to other.md must arrive as exactly one signal. A second entry would mean a split
    // report or a leftover from note.md.
    EXPECT_EQ(reports.size(), 1) << "only the file armed last reports";

    // The watch ended here is the one settle() placed on its witness, as other.md was given up by
    // that call. The next settle() arms the watcher again, so it also shows that stop() is not
    // final.
    watcher.stop();
    EXPECT_FALSE(watcher.isWatching());
    reports.clear();
    append(other, " after stop");
    settle();
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(FileWatcherTest, NothingToWatchLeavesTheWatcherStopped) {
    EXPECT_FALSE(watcher.watch(filePath(dir / "missing.md")));
    EXPECT_FALSE(watcher.isWatching());
    // A default-constructed FilePath names no file, and is refused in the same way as a path where
    // nothing exists.
    EXPECT_FALSE(watcher.watch(FilePath()));
    EXPECT_FALSE(watcher.isWatching());
}

TEST(FakeFileWatcherTest, FollowsThePathLikeTheRealOne) {
    TempDir dir;
    const std::string note = dir.write("a.md", "x");
    test::FakeFileWatcher fake;
    QList<FileWatcher::Events> reports;
    QObject::connect(&fake, &FileWatcher::fileChanged, [&](FileWatcher::Events events) { reports << events; });

    EXPECT_FALSE(fake.watch(filePath(dir / "missing.md")));
    ASSERT_TRUE(fake.watch(filePath(note)));
    // Delivered by hand while a.md is still there, as after an atomic replace, so the fake must
    // keep watching.
    fake.deliver(FileWatcher::Delete);
    EXPECT_TRUE(fake.isWatching()) << "replaced: a file is still at the path";
    fs::remove(note);
    fake.deliver(FileWatcher::Delete);
    EXPECT_FALSE(fake.isWatching());
    // The watch has ended, so this event must not reach the signal: the count stays at the two
    // Deletes.
    fake.deliver(FileWatcher::Write);
    EXPECT_EQ(reports.size(), 2);
}

}  // namespace
}  // namespace ombrel
