// The one note writer on real files and folders: the bytes as given, what an existing file keeps, failures that
// say why (on a small file system that fills up or turns read-only, where this machine lets a test mount one),
// and a write from a worker thread.
#include "app/platform/CoreConversions.h"
#include "app/platform/DesktopTrash.h"
#include "app/workspace/NoteText.h"
#include "app/workspace/NoteWriter.h"
#include "core/sys/AtomicFile.h"
#include "tests/app/support/ScopedAppHome.h"
#include "core/sys/Utf8File.h"
#include "tests/support/CaughtSystemCall.h"
#include "tests/support/FileSystemConditions.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>
#include <QFile>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <functional>
#include <future>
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
    // A long note is written a piece at a time: a pair across where one piece ends, and a lone surrogate, come out
    // as the whole text converted at once gives them, in a note with one name as in one with two.
    QString text = QString(16383, u'a') + QStringLiteral(u"\U0001F600") + QChar(0xD800) + "b";
    while (text.size() < 100'000) text += QStringLiteral(u"caf\u00E9 \U0001F600 line\n");
    fs::create_hard_link(dir.write("linked.md", "old"), dir / "other-name.md");
    for (const char* name : {"long.md", "linked.md"}) {
        ASSERT_EQ(writer.write(pathOf(dir / name), text), std::nullopt) << name;
        EXPECT_EQ(bytesOf(dir / name), text.toUtf8()) << name;
    }
    EXPECT_EQ(bytesOf(dir / "other-name.md"), text.toUtf8());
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

// A version another program wrote goes to the Trash only when the write over it goes ahead: a save tried again and
// again over a note that cannot be written would otherwise leave another copy there each time. A note no one may
// write; a note the user may write in a folder it may not (the user nobody, where the test runs as root, for whom
// every folder is open). Once the note can be written, its write keeps that version there, once.
TEST_F(NoteWriterTest, AVersionIsKeptInTheTrashOnlyWhenTheWriteGoesAhead) {
    const auto trashed = [](const QString& trash) {
        return QDir(trash + "/files").entryList(QDir::Files | QDir::Hidden);
    };
    TempDir dir;
    const std::string readOnly = dir.write("read-only.md", "theirs");
    ::chmod(readOnly.c_str(), 0444);
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(writer.writeOver(pathOf(readOnly), "mine", "original"), QString("Permission denied"));
    EXPECT_EQ(bytesOf(readOnly), "theirs");
    EXPECT_EQ(trashed(DesktopTrash::folder()), QStringList());
    ::chmod(readOnly.c_str(), 0644);
    EXPECT_EQ(writer.writeOver(pathOf(readOnly), "mine", "original"), std::nullopt);
    EXPECT_EQ(bytesOf(readOnly), "mine");
    EXPECT_EQ(trashed(DesktopTrash::folder()), QStringList{"read-only.md"});

    // Reached and written by anyone but the folder's owner: the note and a data folder holding that user's Trash.
    fs::permissions(dir.path(), fs::perms::all);
    const std::string dataHome = dir / "anyone";
    fs::create_directories(dataHome);
    fs::permissions(dataHome, fs::perms::all);
    const std::string closed = dir / "closed";
    fs::create_directories(closed);
    const std::string note = dir.write("closed/note.md", "theirs");
    ::chmod(note.c_str(), 0666);
    const QByteArray ownDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dataHome));
    const auto refusedTwice = [&] {
        int refused = 0;
        for (int attempt = 0; attempt < 2; ++attempt)
            refused += writer.writeOver(pathOf(note), "mine", "original") == QString("Permission denied");
        return refused == 2 ? 0 : 1;
    };
    std::optional<int> status = runAsNobody(refusedTwice);
    if (!status) {
        ::chmod(closed.c_str(), 0555);
        status = refusedTwice();
        ::chmod(closed.c_str(), 0755);
    }
    const QString othersTrash = DesktopTrash::folder();
    qputenv("XDG_DATA_HOME", ownDataHome);
    EXPECT_EQ(status, 0) << "the write went ahead, or failed for another cause";
    EXPECT_EQ(bytesOf(note), "theirs");
    EXPECT_EQ(trashed(othersTrash), QStringList());
    EXPECT_EQ(entriesIn(closed), 1u);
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

// The check for another program's change before a write: a note that holds the text the app knew, byte for byte as
// UTF-8, is written over; any other bytes are kept in the Trash first: another text, one a byte longer, and bytes
// that are no UTF-8 where the known text has the replacement character they would decode to.
TEST_F(NoteWriterTest, AnotherProgramsVersionIsKeptUnlessTheNoteHoldsTheKnownText) {
    TempDir dir;
    QList<QByteArray> kept;
    NoteWriter keeping{[&] {
        WorkspaceServices s;
        s.copyToTrash = [&](const FilePath&, const QByteArray& bytes, QString*) -> std::optional<QString> {
            kept << bytes;
            return QStringLiteral("kept.md");
        };
        return s;
    }()};
    // A note longer than one read and than one piece of the known text compared at a time.
    QString longKnown;
    while (longKnown.size() < 100'000) longKnown += QStringLiteral(u"caf\u00E9 \U0001F600 line\n");
    QByteArray longChanged = longKnown.toUtf8();
    longChanged.back() = '!';
    const struct {
        const char* name;
        QByteArray onDisk;
        QString known;
        bool kept;
    } cases[] = {
        {"a long note as known", longKnown.toUtf8(), longKnown, false},
        {"a long note changed in its last byte", longChanged, longKnown, true},
        {"a long note cut short", longKnown.toUtf8().chopped(1), longKnown, true},
        {"the known text", "caf\xC3\xA9 \xF0\x9F\x98\x80 and more", QStringLiteral(u"caf\u00E9 \U0001F600 and more"),
         false},
        {"the known text with its mark", "\xEF\xBB\xBF" "caf\xC3\xA9", QStringLiteral(u"\uFEFFcaf\u00E9"), false},
        {"an empty note known empty", "", QString(), false},
        {"another text", "caf\xC3\xA9 and less", QStringLiteral(u"caf\u00E9 and more"), true},
        {"a byte longer", "caf\xC3\xA9!", QStringLiteral(u"caf\u00E9"), true},
        {"the known text decomposed", "cafe\xCC\x81", QStringLiteral(u"caf\u00E9"), true},
        {"no UTF-8", "caf\xFF", QStringLiteral(u"caf\uFFFD"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kept.clear();
        const std::string note = dir.write("note.md", c.onDisk.toStdString());
        EXPECT_EQ(keeping.writeOver(pathOf(note), "new", c.known), std::nullopt);
        EXPECT_EQ(bytesOf(note), "new");
        EXPECT_EQ(kept, c.kept ? QList<QByteArray>{c.onDisk} : QList<QByteArray>{});
    }
}

// Runs `call` on a thread of its own and waits for it. A call still waiting on the pipe at `pipe` once the
// deadline has passed is let go (a writer opens and closes the pipe's other end), so that the test fails
// instead of hanging: true when the call had to be let go.
bool waitedOnPipe(const std::string& pipe, const std::function<void()>& call) {
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    bool letGo = false;
    while (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        letGo = true;
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    runner.join();
    return letGo;
}

// A path that holds no file is refused with what it is, in a sentence: the note writer never opens a pipe (it
// would wait for a writer), never replaces it or a link loop by a file, and a read of one never waits either.
TEST_F(NoteWriterTest, APathThatHoldsNoFileIsRefusedWithoutWaiting) {
    TempDir dir;
    const struct {
        const char* name;
        std::function<bool(const std::string&)> make;
        QString cause;
    } cases[] = {
        {"pipe.md", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; },
         "\"pipe.md\" cannot be written: it is a named pipe."},
        {"loop.md", [](const std::string& p) { return ::symlink("loop.md", p.c_str()) == 0; },
         "\"loop.md\" cannot be written: it is a symbolic link that leads back to itself."},
    };
    for (const auto& c : cases) {
        const std::string path = dir / c.name;
        ASSERT_TRUE(c.make(path)) << c.name;
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        std::optional<QString> result;
        std::optional<QString> read = QStringLiteral("not read");
        EXPECT_FALSE(waitedOnPipe(path, [&] {
            result = writer.writeOver(pathOf(path), "text", "as last read");
            read = readNoteText(pathOf(path));
        })) << c.name << " was opened";
        EXPECT_EQ(result, c.cause) << c.name;
        EXPECT_EQ(read, std::nullopt) << c.name;
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << c.name;
    }
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}

// A name is bytes: one that is not UTF-8, as the file system lists it, is read and written under those very
// bytes, and nothing is made under another spelling of it.
TEST_F(NoteWriterTest, ANameThatIsNotUtf8IsReadAndWrittenUnderItsOwnBytes) {
    TempDir dir;
    for (const std::string& name : {std::string("bad\xff" "name.md"), std::string("caf\xe9.md"),
                                   std::string("cut\xe2\x82.md")}) {
        const std::string path = dir.write(name, "old");
        std::string listed;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            if (entry.path().filename().native() == name) listed = entry.path().native();
        }
        ASSERT_FALSE(listed.empty());
        const FilePath note = FilePath::fromPath(fromNativePath(listed));
        EXPECT_EQ(readNoteText(note), QStringLiteral("old")) << note.fileName().toStdString();
        EXPECT_EQ(writer.writeOver(note, "new", "old"), std::nullopt);
        EXPECT_EQ(toQByteArray(sys::readFile(path)), "new");
        EXPECT_EQ(entriesIn(dir.path()), 1u) << "written under another name";
        fs::remove(path);
    }
}


// What the Trash holds now: each trashed file's name and bytes.
std::map<QString, QByteArray> trashedFiles() {
    std::map<QString, QByteArray> files;
    const QString folder = DesktopTrash::folder() + "/files";
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        QFile file(folder + "/" + name);
        files[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    return files;
}

#if defined(__x86_64__)
// Writes `text` into the file at `path` itself, as a program that saves in place does.
void writeInto(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

// Runs `body` in a child process in which every sync of a file is made, then followed at once by `afterSync`: what
// another program does in that moment. The child's wait status.
std::optional<int> withEachFileSync(const std::function<void()>& afterSync, const std::function<void()>& body) {
    return test::detail::runInChild(
        [&] {
            return test::catchSystemCall(SYS_fsync, std::nullopt, [&](const test::CallArguments& a) -> long {
                const int fd = static_cast<int>(a[0]);
                const long synced = ::syscall(SYS_fdatasync, fd) == 0 ? 0 : -static_cast<long>(errno);
                struct stat info {};
                if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) afterSync();
                return synced;
            });
        },
        body);
}

// Another program writes the note while a save is being written: once the save's text is whole and synced beside
// the note, before it takes the note's place (the test does it from inside the save's sync, in the process that
// saves). Rewritten in place or replaced by a rename over it, the other text is kept in the Trash, and the note
// holds the saved text.
TEST_F(NoteWriterTest, AWriteAnotherProgramMakesWhileTheTextIsWrittenIsKeptInTheTrash) {
    const struct {
        const char* name;
        std::function<void(const std::string& note)> write;  // the other program's, in that moment
    } cases[] = {
        {"rewritten in place", [](const std::string& note) { writeInto(note, "theirs"); }},
        {"replaced by a rename over it",
         [](const std::string& note) {
             writeInto(note + ".incoming", "theirs");
             ::rename((note + ".incoming").c_str(), note.c_str());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(DesktopTrash::folder()).removeRecursively();
        TempDir dir;
        const std::string note = dir.write("note.md", "original");
        int syncs = 0;
        const std::optional<int> status = withEachFileSync(
            [&] {
                if (syncs++ == 0) c.write(note);  // the save's own text is the first file synced
            },
            [&] {
                if (writer.writeOver(pathOf(note), "mine", "original")) ::_exit(3);
            });
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        EXPECT_EQ(bytesOf(note), "mine");
        EXPECT_EQ(trashedFiles(), (std::map<QString, QByteArray>{{"note.md", "theirs"}}))
            << "the other program's text is neither in the note nor in the Trash";
        EXPECT_EQ(entriesIn(dir.path()), 1u);
    }
}

// Another program that writes the note again each time a version of it is being kept: the write keeps a few
// versions in the Trash, then stops saying why, and the note keeps the other program's last text.
TEST_F(NoteWriterTest, ANoteChangedAgainWhileEachVersionIsKeptStopsTheWriteAfterAFew) {
    TempDir dir;
    const std::string note = dir.write("note.md", "original");
    int versions = 0;
    const std::optional<int> status = withEachFileSync(
        [&] { writeInto(note, "theirs " + std::to_string(++versions)); },
        [&] {
            const std::optional<QString> result = writer.writeOver(pathOf(note), "mine", "original");
            if (result != QString("Another program went on changing \"note.md\" while its versions were kept in "
                                  "the Trash"))
                ::_exit(3);
        });
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const QByteArray last = bytesOf(note);
    EXPECT_TRUE(last.startsWith("theirs ")) << last.toStdString();
    const std::map<QString, QByteArray> kept = trashedFiles();
    EXPECT_EQ(kept.size(), 3u);
    QSet<QByteArray> texts;
    for (const auto& [name, bytes] : kept) {
        EXPECT_TRUE(bytes.startsWith("theirs ")) << bytes.toStdString();
        EXPECT_NE(bytes, last);
        texts.insert(bytes);
    }
    EXPECT_EQ(texts.size(), 3) << "a version was kept twice";
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}
#endif

// What this process has read from files so far, in bytes.
std::uint64_t bytesReadSoFar() {
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toULongLong();
    return 0;
}

// A file larger than any note (sparse: twice the largest a note can be, and a terabyte) moved over a note: a write
// over it never reads more than a note can be, the app goes on, and the write stops saying why, with the file as
// it was and nothing in the Trash.
TEST_F(NoteWriterTest, AFileLargerThanANoteIsNeverReadWholeAndTheWriteSaysWhyItStops) {
    TempDir dir;
    for (const std::uint64_t size : {std::uint64_t{2} * sys::kMaxTextFileBytes, std::uint64_t{1} << 40}) {
        SCOPED_TRACE(size);
        const std::string note = dir.write("note.md", "original");
        ASSERT_EQ(::truncate(note.c_str(), static_cast<off_t>(size)), 0);
        const std::uint64_t readBefore = bytesReadSoFar();
        std::optional<QString> result;
        EXPECT_NO_THROW(result = writer.writeOver(pathOf(note), "mine", "original"));
        EXPECT_LT(bytesReadSoFar() - readBefore, sys::kMaxTextFileBytes);
        EXPECT_EQ(result, QString("The version of \"note.md\" changed by another program could not be kept in the "
                                  "Trash: it is larger than 64 MB"));
        EXPECT_EQ(fs::file_size(note), size);
        EXPECT_EQ(trashedFiles(), (std::map<QString, QByteArray>{}));
        EXPECT_EQ(entriesIn(dir.path()), 1u);
    }
}

}  // namespace
}  // namespace ombrel::test
