// The one note writer on real files and folders: the bytes as given, what an existing file keeps, failures that
// say why (on a small file system that fills up or turns read-only, where this machine lets a test mount one),
// and a write from a worker thread.
#include "app/workspace/NoteText.h"
#include "app/workspace/NoteWriter.h"
#include "tests/app/support/ScopedAppHome.h"
#include "tests/support/FileSystemConditions.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

namespace ombrel::test {
namespace {

namespace fs = std::filesystem;

FilePath pathOf(const std::string& path) { return FilePath::fromPath(QString::fromStdString(path)); }

QByteArray bytesOf(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::size_t entriesIn(const std::string& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

class NoteWriterTest : public ::testing::Test {
protected:
    ScopedAppHome home;
    QStringList logLines;
    WorkspaceServices services = [this] {
        WorkspaceServices s;
        s.log = [this](const QString& line) { logLines << line; };
        return s;
    }();
    NoteWriter writer{services};
};

TEST_F(NoteWriterTest, BytesSurviveARoundTrip) {
    TempDir dir;
    for (const QByteArray& bytes : {QByteArray("\xef\xbb\xbf# BOM\r\nCRLF\r\n"), QByteArray("LF\nonly\n"),
                                    QByteArray("mixed\r\nends\n\xef\xbb\xbf inside")}) {
        const FilePath in = pathOf(dir.write("in.md", bytes.toStdString()));
        const auto text = readNoteText(in);
        ASSERT_TRUE(text);
        ASSERT_EQ(writer.write(pathOf(dir / "out.md"), *text), std::nullopt);
        EXPECT_EQ(bytesOf(dir / "out.md"), bytes);
    }
    EXPECT_FALSE(readNoteText(pathOf(dir / "missing.md")));
}

// What a note keeps when it is written again, as it did before the app had one writer: its permission bits, a
// symbolic link (whose target is written), and for a new note the mode a program creating it would give.
TEST_F(NoteWriterTest, ANoteKeepsItsModeAndItsLink) {
    TempDir dir;
    const std::string shelf = dir / "shelf";
    fs::create_directories(shelf);
    const struct {
        const char* name;
        std::function<std::string()> prepare;  // the path written; the file it lands in is `written`
        const char* written;
        unsigned mode;
    } cases[] = {
        {"private", [&] { const std::string p = dir.write("shelf/private.md", "old"); ::chmod(p.c_str(), 0600); return p; },
         "private.md", 0600},
        {"shared", [&] { const std::string p = dir.write("shelf/shared.md", "old"); ::chmod(p.c_str(), 0664); return p; },
         "shared.md", 0664},
        {"new", [&] { return dir / "shelf/new.md"; }, "new.md", 0640},
        {"linked",
         [&] {
             const std::string p = dir.write("shelf/target.md", "old");
             ::chmod(p.c_str(), 0640);
             fs::create_symlink("target.md", dir / "shelf/link.md");
             return dir / "shelf/link.md";
         },
         "target.md", 0640},
        {"dangling link",
         [&] {
             fs::create_symlink("later.md", dir / "shelf/dangling.md");
             return dir / "shelf/dangling.md";
         },
         "later.md", 0640},
    };
    const mode_t previous = ::umask(027);
    for (const auto& c : cases) {
        const std::string path = c.prepare();
        EXPECT_EQ(writer.write(pathOf(path), "new"), std::nullopt) << c.name;
        EXPECT_EQ(bytesOf(shelf + "/" + c.written), "new") << c.name;
        EXPECT_EQ(modeOf(shelf + "/" + c.written), c.mode) << c.name;
        if (path != shelf + "/" + c.written) EXPECT_TRUE(fs::is_symlink(path)) << c.name;
    }
    ::umask(previous);
    EXPECT_EQ(entriesIn(shelf), 7u) << "no temporary is left";
}

// The cause in the system's words, never "Unknown error"; the file stays as it was and nothing is left beside it.
// A file no one may write is not replaced, also for root; the longest name the file system takes is written.
TEST_F(NoteWriterTest, AFailureSaysWhyAndLeavesTheNoteAsItWas) {
    TempDir dir;
    const std::string readOnly = dir.write("read-only.md", "kept");
    ::chmod(readOnly.c_str(), 0444);
    const std::string longest = dir.write(std::string(252, 'n') + ".md", "kept");
    const std::string tooLong = dir / (std::string(253, 'n') + ".md");
    const std::string notAFolder = dir.write("plain-file", "");
    const struct {
        const char* name;
        std::string path;
        std::optional<QString> cause;
    } cases[] = {
        {"read-only", readOnly, "Permission denied"},
        {"missing folder", dir / "missing/note.md", "No such file or directory"},
        {"not a folder", notAFolder + "/note.md", "Not a directory"},
        {"name too long", tooLong,
         QStringLiteral("The name \"%1\" is too long for this file system.").arg(QString(253, 'n') + ".md")},
        {"longest name", longest, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::size_t before = entriesIn(dir.path());
        EXPECT_EQ(writer.write(pathOf(c.path), "written"), c.cause) << c.name;
        if (c.cause) EXPECT_NE(bytesOf(c.path), "written") << c.name;
        else EXPECT_EQ(bytesOf(c.path), "written") << c.name;
        EXPECT_EQ(entriesIn(dir.path()), before) << c.name;
    }
    EXPECT_EQ(bytesOf(readOnly), "kept");
    EXPECT_EQ(modeOf(readOnly), 0444u);
}

TEST_F(NoteWriterTest, AFullOrReadOnlyFileSystemIsNamed) {
    const struct {
        const char* condition;
        std::function<bool(const SmallFileSystem&)> make;
        const char* cause;
    } cases[] = {
        {"full", [](const SmallFileSystem& small) { small.fill(); return true; }, "No space left on device"},
        {"read-only", [](const SmallFileSystem& small) { return small.makeReadOnly(); }, "Read-only file system"},
    };
    for (const auto& c : cases) {
        SmallFileSystem small;
        if (!small.mounted()) GTEST_SKIP() << small.whyNot();
        const std::string note = small / "note.md";
        ASSERT_EQ(writer.write(pathOf(note), "old"), std::nullopt);
        ASSERT_TRUE(c.make(small)) << c.condition;
        const std::size_t before = entriesIn(small.path());
        EXPECT_EQ(writer.write(pathOf(note), QString(8192, 'x')), QString(c.cause)) << c.condition;
        EXPECT_EQ(bytesOf(note), "old") << c.condition;
        EXPECT_EQ(entriesIn(small.path()), before) << c.condition;
    }
}

// The writer's callers may run on a worker, one file each: a version another program wrote still goes to the
// Trash first, and the line about it reaches the log on the writer's own thread.
TEST_F(NoteWriterTest, AWorkerThreadWritesThroughTheSameWriter) {
    TempDir dir;
    const std::string note = dir.write("note.md", "changed elsewhere");
    std::optional<QString> result = QStringLiteral("not run");
    QList<QThread*> logThreads;
    NoteWriter logged{[&] {
        WorkspaceServices s;
        s.log = [&](const QString& line) {
            logLines << line;
            logThreads << QThread::currentThread();
        };
        return s;
    }()};
    std::thread worker([&] { result = logged.writeOver(pathOf(note), "linked", "as last read"); });
    worker.join();
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(bytesOf(note), "linked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logLines.isEmpty(); }, 2000));
    EXPECT_TRUE(logLines.front().startsWith("Kept the version of note.md changed by another program in the Trash as "))
        << logLines.front().toStdString();
    EXPECT_EQ(logThreads, QList<QThread*>{QThread::currentThread()});
}

}  // namespace
}  // namespace ombrel::test
