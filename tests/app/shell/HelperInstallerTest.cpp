/*
 * Checks how a shipped helper binary is copied to its installed place, using small text files in a
 * temporary home instead of real executables. The fixture writes the shipped copy, and the tests
 * then damage, replace or leave alone the installed one and run install again. Each run is judged
 * by its returned outcome together with the bytes, mode or inode found on disk. One test adds a
 * stamp file, which lets a launch skip the byte comparison.
 */
#include "app/shell/HelperInstaller.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

namespace ombrel {
namespace {

using Outcome = HelperInstaller::Outcome;

class HelperInstallerTest : public ::testing::Test {
protected:
    // The home member is constructed before this body runs, and it has to be: installedHelperPath
    // is asked here and must answer with a path inside the temporary home.
    HelperInstallerTest() {
        root = QString::fromStdString(home.path());
        shipped = root + "/app/ParvaneMCP";
        installed = HelperInstaller::installedHelperPath();
        QDir().mkpath(root + "/app");
        write(shipped, "helper v2");
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        // A failed ASSERT leaves only this helper, not the calling test. WriteOnly truncates, so a
        // shorter text leaves no tail of the old one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray read(const QString& path) {
        QFile file(path);
        // A file that cannot be opened reads as empty, so a missing copy shows up as a failed
        // comparison.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The mask drops the file type bits: a regular file with st_mode 0100755 gives 0755.
    static unsigned mode(const QString& path) { return status(path).st_mode & 07777; }
    static ino_t inode(const QString& path) { return status(path).st_ino; }
    static struct stat status(const QString& path) {
        // Zeroed first, so if stat fails the mode and inode come out as 0 instead of garbage.
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st;
    }
    // The first candidate does not exist, so each call also proves that install moves on to the
    // next one.
    Outcome install() { return HelperInstaller::install({root + "/missing/ParvaneMCP", shipped}, installed); }

    test::ScopedAppHome home;
    QString root, shipped, installed;
};

TEST_F(HelperInstallerTest, InstalledPathIsUnderTheDataRoot) {
    EXPECT_EQ(installed, root + "/.local/share/Parvane/ParvaneMCP");
    EXPECT_EQ(HelperInstaller::shippedHelperCandidates("/opt/ombrel/bin"),
              QStringList({"/opt/ombrel/bin/ParvaneMCP", "/opt/ombrel/lib/ombrel/ParvaneMCP"}));
}

TEST_F(HelperInstallerTest, FirstLaunchCopiesWithMode0755ThenLeavesAnEqualCopyAlone) {
    EXPECT_EQ(install(), Outcome::installed);
    EXPECT_EQ(read(installed), "helper v2");
    EXPECT_EQ(mode(installed), 0755u);
    const QDateTime written = QFileInfo(installed).lastModified();
    // The inode catches a copy that was replaced by an identical file, even if both writes fall
    // within the resolution of the modification time.
    const ino_t before = inode(installed);

    EXPECT_EQ(install(), Outcome::unchanged);
    EXPECT_EQ(QFileInfo(installed).lastModified(), written);
    EXPECT_EQ(inode(installed), before);
}

TEST_F(HelperInstallerTest, EqualBytesWithAWrongModeGetTheModeFixed) {
    ASSERT_EQ(install(), Outcome::installed);
    // Takes away the execute bits and leaves the bytes equal, so only the mode can explain the
    // outcome.
    ASSERT_EQ(::chmod(QFile::encodeName(installed).constData(), 0644), 0);
    EXPECT_EQ(install(), Outcome::modeFixed);
    EXPECT_EQ(mode(installed), 0755u);
    EXPECT_EQ(read(installed), "helper v2");
}

TEST_F(HelperInstallerTest, DifferentBytesOrAFolderInTheWayAreReplacedAtomically) {
    // Nothing has been installed yet in this test, so the folder must exist before the old copy
    // can be written into it.
    QDir().mkpath(QFileInfo(installed).absolutePath());
    for (bool folder : {false, true}) {
        if (folder) {
            QFile::remove(installed);
            // The inner folder makes the obstacle non-empty, so removing it takes a recursive
            // delete; a plain rmdir would fail.
            QDir().mkpath(installed + "/inner");
        } else {
            // At 27 bytes against 9 for "helper v2", an overwrite in place without truncation
            // would leave old bytes at the end.
            write(installed, "helper v1, older and longer");
        }
        EXPECT_EQ(install(), Outcome::installed) << folder;
        EXPECT_EQ(read(installed), "helper v2") << folder;
        EXPECT_EQ(mode(installed), 0755u) << folder;
        // Nothing but the helper is left in the folder: no temporary file.
        EXPECT_EQ(QDir(QFileInfo(installed).absolutePath()).entryList(QDir::Files), QStringList({"ParvaneMCP"}));
    }
}

// With the stamp a launch that finds both copies as they were recorded need not read them; any write to either
// copy, even one that keeps the size and puts the modification time back, makes it compare the bytes again.
TEST_F(HelperInstallerTest, WithTheStampAChangeOfEitherCopyIsStillCaught) {
    const QString stamp = HelperInstaller::installStampPath();
    EXPECT_EQ(stamp, root + "/.local/share/com.holtrig.parvane/helper-install.json");
    const auto installStamped = [&] { return HelperInstaller::install({shipped}, installed, stamp); };
    ASSERT_EQ(installStamped(), Outcome::installed);
    ASSERT_TRUE(QFileInfo::exists(stamp));
    EXPECT_EQ(installStamped(), Outcome::unchanged);

    // Same size, modification time put back: the change time still moved.
    const auto rewriteKeepingTime = [](const QString& path, const QByteArray& bytes) {
        // The times must be read before the write, which changes them.
        const struct stat before = status(path);
        write(path, bytes);
        // utimensat expects access time first, then modification time. It cannot set the change
        // time, which the kernel moves to now, and that is the trace left to detect. The texts
        // used are 9 bytes each, so the size does not give the change away.
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    };
    // The cases run in order on the same files, so each starts from what the one before left. From
    // the second case on the shipped bytes are "helper v3". The damaged stamp expects unchanged
    // because both copies are still equal once compared.
    struct Case {
        const char* change;
        std::function<void()> apply;
        Outcome expected;
    } cases[] = {
        {"installed copy edited", [&] { rewriteKeepingTime(installed, "helper XX"); }, Outcome::installed},
        {"new shipped build", [&] { rewriteKeepingTime(shipped, "helper v3"); }, Outcome::installed},
        {"installed copy not executable",
         [&] { ASSERT_EQ(::chmod(QFile::encodeName(installed).constData(), 0644), 0); }, Outcome::modeFixed},
        {"stamp damaged", [&] { write(stamp, "{\"sha256\": 7"); }, Outcome::unchanged},
    };
    for (const Case& c : cases) {
        c.apply();
        EXPECT_EQ(installStamped(), c.expected) << c.change;
        // Compared with the shipped file rather than a literal, since the shipped bytes change
        // midway through the cases.
        EXPECT_EQ(read(installed), read(shipped)) << c.change;
        EXPECT_EQ(mode(installed), 0755u) << c.change;
        // A second run must find nothing to do, which shows the repair was complete and gives the
        // next case a settled start.
        EXPECT_EQ(installStamped(), Outcome::unchanged) << c.change;
    }
}

TEST_F(HelperInstallerTest, WithoutAShippedHelperNothingHappens) {
    // The second candidate exists but is a folder, so existence alone does not make a candidate a
    // usable source.
    EXPECT_EQ(HelperInstaller::install({root + "/none/ParvaneMCP", root + "/app"}, installed), Outcome::noSource);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(installed).absolutePath() + "/ParvaneMCP"));
    EXPECT_EQ(HelperInstaller::install({shipped}, QString()), Outcome::noDestination);
}

}  // namespace
}  // namespace ombrel
