/*
 * Runs the inotify monitor against real files in a temporary folder, then checks that its fake
 * follows the same rules. The fixture gathers each fileChanged signal in `reports`; a test arms
 * the watch, changes the file and waits until the expected kinds have added up. Tests clear
 * `reports` between steps, so that an earlier event cannot satisfy a later wait. To show that
 * something is not reported, they call settle() first and look at `reports` afterwards.
 */
#include "app/platform/InotifyFileMonitor.h"
#include "tests/app/support/FakeFileMonitor.h"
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
using Events = FileMonitor::Events;

FilePath filePath(const std::string& path) { return FilePath::fromPath(QString::fromStdString(path)); }

// The stream is a temporary, so the text is flushed and the file closed before the caller's next
// step. A missing file is created, which settle() relies on.
void append(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::app) << text; }

class FileMonitorTest : public ::testing::Test {
protected:
    FileMonitorTest() {
        QObject::connect(&watcher, &FileMonitor::fileChanged, &watcher,
                         [this](Events events) { reports << events; });
    }

    // Joins the kinds of all reports, so a test need not care how they were grouped: Write in one
    // signal and Extend in the next satisfy the same wait as both in one.
    Events reported() const {
        Events all;
        for (Events events : reports) all |= events;
        return all;
    }
    // Waits until every kind in `expected` has been reported since the last clear.
    bool waitFor(Events expected) {
        // All expected bits must be present, while extra ones are allowed: for Write | Extend, a
        // lone Write keeps waiting. Gives false after 5000 ms.
        return QTest::qWaitFor([&] { return (reported() & expected) == expected; }, 5000);
    }
    // Re-arms on a fresh file and writes to it: events still queued from before arrive first on the same
    // descriptor, so afterwards every report the earlier steps could cause is in.
    void settle() {
        // The counter gives every call a new name, witness1.md, then witness2.md. The watch is
        // left on that file, so a test that goes on with its own file must arm it again.
        const std::string witness = dir / ("witness" + std::to_string(++witnesses) + ".md");
        append(witness, "w");
        ASSERT_TRUE(watcher.watch(filePath(witness)));
        const qsizetype before = reports.size();
        append(witness, "more");
        ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() > before; }, 5000));
        // Takes one report back out for the witness's write, so that callers can still test for an
        // empty list or an exact count.
        reports.removeLast();
    }

    ScopedAppHome home;
    TempDir dir;
    const std::string note = dir.write("note.md", "first");
    InotifyFileMonitor watcher;
    QList<Events> reports;
    int witnesses = 0;
};

TEST_F(FileMonitorTest, ChangesInPlaceAreReportedAndTheWatchStays) {
    struct Case {
        std::string what;
        std::function<void(const std::string&)> change;
        Events expected;
    };
    // The cases run in order on one file. Appending takes "first" from 5 to 10 bytes, hence
    // Extend; the rewrite leaves a single byte, so only Write is required. A new hard link changes
    // the file's link count, which is why Attrib comes with Link.
    const std::vector<Case> cases = {
        {"append", [](const std::string& p) { append(p, " more"); }, Events(FileMonitor::Write | FileMonitor::Extend)},
        {"rewrite", [](const std::string& p) { std::ofstream(p) << "x"; }, FileMonitor::Write},
        {"mode change", [](const std::string& p) { ::chmod(p.c_str(), 0600); }, FileMonitor::Attrib},
        {"hard link", [](const std::string& p) { fs::create_hard_link(p, p + ".link"); },
         Events(FileMonitor::Attrib | FileMonitor::Link)},
    };
    // Armed once, outside the loop, so each case also depends on the watch having survived the one
    // before.
    ASSERT_TRUE(watcher.watch(filePath(note)));
    for (const Case& c : cases) {
        reports.clear();
        c.change(note);
        EXPECT_TRUE(waitFor(c.expected)) << c.what << ": got " << int(reported());
        EXPECT_FALSE(reported() & (FileMonitor::Delete | FileMonitor::Rename)) << c.what;
        EXPECT_TRUE(watcher.isWatching()) << c.what;
    }
}

TEST_F(FileMonitorTest, AnAtomicReplaceIsADeleteAndTheWatchMovesToTheNewFile) {
    ASSERT_TRUE(watcher.watch(filePath(note)));
    // The second round replaces a file that the monitor moved to by itself, which shows that the
    // moved watch handles a replacement as the first one did.
    for (int round = 0; round < 2; ++round) {
        reports.clear();
        const std::string temporary = dir.write("note.md.tmp", "replaced " + std::to_string(round));
        // The rename puts a new file over the old one in a single step. The old file loses its
        // name, hence Delete, yet the path is at no moment empty.
        fs::rename(temporary, note);
        EXPECT_TRUE(waitFor(FileMonitor::Delete)) << round;
        EXPECT_TRUE(watcher.isWatching()) << round;

        reports.clear();
        append(note, " edited");
        EXPECT_TRUE(waitFor(FileMonitor::Write)) << "the new file is watched, round " << round;
    }
}

TEST_F(FileMonitorTest, ADeletedFileStopsTheWatchUntilItIsArmedAgain) {
    ASSERT_TRUE(watcher.watch(filePath(note)));
    fs::remove(note);
    EXPECT_TRUE(waitFor(FileMonitor::Delete));
    EXPECT_FALSE(watcher.isWatching());

    reports.clear();
    dir.write("note.md", "recreated");
    settle();
    EXPECT_TRUE(reports.isEmpty()) << "a file recreated later is not watched by itself";

    // settle() left the watch on its witness, so the note has to be armed again before its next
    // write can be seen.
    ASSERT_TRUE(watcher.watch(filePath(note)));
    reports.clear();
    append(note, "!");
    EXPECT_TRUE(waitFor(FileMonitor::Write));
}

TEST_F(FileMonitorTest, AFileDeletedWhileAnotherProgramHoldsItOpenIsADelete) {
    ASSERT_TRUE(watcher.watch(filePath(note)));
    // The open descriptor keeps the file's data alive after the unlink, so inotify does not yet
    // announce the deletion of the file itself. Delete must be reported from the loss of the name.
    const int held = ::open(note.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    fs::remove(note);
    EXPECT_TRUE(waitFor(FileMonitor::Delete)) << "got " << int(reported());
    EXPECT_FALSE(watcher.isWatching());
    ::close(held);
}

TEST_F(FileMonitorTest, ARenamedFileIsNoLongerFollowed) {
    ASSERT_TRUE(watcher.watch(filePath(note)));
    const std::string moved = dir / "moved.md";
    fs::rename(note, moved);
    EXPECT_TRUE(waitFor(FileMonitor::Rename));
    EXPECT_FALSE(watcher.isWatching());

    reports.clear();
    // An inotify watch belongs to the file and not to its name, so it would go along to moved.md
    // unless it is dropped. This write would then show up.
    append(moved, " changed where it went");
    settle();
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(FileMonitorTest, ArmingAnotherFileOrStoppingEndsTheEarlierWatch) {
    const std::string other = dir.write("other.md", "other");
    ASSERT_TRUE(watcher.watch(filePath(note)));
    ASSERT_TRUE(watcher.watch(filePath(other)));
    // No events are processed between this write and the wait below, so a report of it would land
    // after the clear and upset the count of 1.
    append(note, " not watched any more");
    reports.clear();
    append(other, " watched");
    EXPECT_TRUE(waitFor(FileMonitor::Write));
    settle();
    EXPECT_EQ(reports.size(), 1) << "only the file armed last reports";

    watcher.stop();
    EXPECT_FALSE(watcher.isWatching());
    reports.clear();
    append(other, " after stop");
    settle();
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(FileMonitorTest, NothingToWatchLeavesTheWatcherStopped) {
    // Both a path without a file and an empty FilePath must make watch() return false and leave
    // nothing armed.
    EXPECT_FALSE(watcher.watch(filePath(dir / "missing.md")));
    EXPECT_FALSE(watcher.isWatching());
    EXPECT_FALSE(watcher.watch(FilePath()));
    EXPECT_FALSE(watcher.isWatching());
}

TEST(FakeFileMonitorTest, FollowsThePathLikeTheRealOne) {
    TempDir dir;
    const std::string note = dir.write("a.md", "x");
    test::FakeFileMonitor fake;
    QList<FileMonitor::Events> reports;
    QObject::connect(&fake, &FileMonitor::fileChanged, [&](FileMonitor::Events events) { reports << events; });

    EXPECT_FALSE(fake.watch(filePath(dir / "missing.md")));
    ASSERT_TRUE(fake.watch(filePath(note)));
    fake.deliver(FileMonitor::Delete);
    EXPECT_TRUE(fake.isWatching()) << "replaced: a file is still at the path";
    // The file goes before the event is delivered, because the fake decides by what is at the
    // path: the same Delete kept the watch above and ends it here.
    fs::remove(note);
    fake.deliver(FileMonitor::Delete);
    EXPECT_FALSE(fake.isWatching());
    fake.deliver(FileMonitor::Write);
    // Only the two Delete events count; the Write was delivered after the watch had ended and is
    // dropped.
    EXPECT_EQ(reports.size(), 2);
}

}  // namespace
}  // namespace ombrel
