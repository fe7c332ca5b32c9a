// The shown document's watcher on real files and real inotify, armed the way the document area arms it.
#include "app/workspace/FileWatcher.h"
#include "tests/app/workspace/WorkspaceFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>

namespace ombrel::test {
namespace {

// Lines are counted by comparing whole strings, so this must match the logged text exactly.
constexpr const char* kIgnoredLine = "External file change ignored: unsaved local edits";

// Overwrites the file in place, as an editor that does not save atomically does.
void writeInPlace(const FilePath& file, const QByteArray& bytes) {
    // Truncating keeps the same inode, so an inotify watch on the file stays valid. The bytes
    // reach the disk when f closes at the end of the function.
    QFile f(file.path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Writes a new file next to it and renames it over the old one, as an atomic save does.
void replaceAtomically(const FilePath& file, const QByteArray& bytes) {
    // Lies in the same folder, because rename is atomic only within one file system.
    const QString temporary = file.path() + ".tmp";
    QFile f(temporary);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    // Closing flushes the buffered bytes. Renaming first could expose an incomplete file under the
    // real name.
    f.close();
    ASSERT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(file.path()).constData()), 0);
}

// Keeps every thread of the background work's general lane busy until released, so work started meanwhile waits in
// the queue.
class HeldThreadPool {
public:
    explicit HeldThreadPool(BackgroundWork& background) : background_(background) {
        // One task per thread, each blocked on its own permit. The tasks use this object's
        // semaphore, so it must not go away before they finish, which the destructor ensures.
        for (int i = 0; i < threads_; ++i) background_.run([this] { release_.acquire(); });
    }
    ~HeldThreadPool() { releaseAndFinish(); }
    // Lets the queued work run, waits for it and delivers what it posted to the main thread.
    void releaseAndFinish() {
        // Exchanging the count for zero makes a second call release nothing, so a test may call
        // this itself before the destructor does.
        release_.release(std::exchange(threads_, 0));
        // The order matters: results are posted to the main thread by the time the work is idle,
        // and only then can they be delivered.
        background_.waitForIdle();
        QCoreApplication::sendPostedEvents();
    }

private:
    BackgroundWork& background_;
    // Declared after background_ because its initial value is read from there.
    int threads_ = background_.general().threadCount();
    QSemaphore release_;
};

class FileWatcherTest : public WorkspaceTest {
protected:
    FileWatcherTest()
        : watcher(background(), FileMonitor::create(), [this](const QString& line) { logLines << line; }) {
        // Two signals are needed: switching tabs changes the active ID, while a rename, move or
        // first save changes only the path of the same document.
        QObject::connect(&workspace->documentTabs(), &DocumentTabs::activeDocumentIDChanged, &context,
                         [this] { arm(); });
        QObject::connect(&workspace->documentTabs(), &DocumentTabs::currentFileURLChanged, &context,
                         [this] { arm(); });
        QObject::connect(&workspace->documentTabs(), &DocumentTabs::currentFileTextChanged, &context,
                         [this] { watcher.currentText = workspace->documentTabs().currentFileText(); });
        // What the document area connects when it is made.
        QObject::connect(&watcher, &FileWatcher::currentTextNeeded, &context, [this] {
            // Flushing has to come first, or the copy below would lack the keystrokes that the
            // editor still holds.
            workspace->documentTabs().flushEditorBuffer();
            watcher.currentText = workspace->documentTabs().currentFileText();
        });
        QObject::connect(&watcher, &FileWatcher::diskTextAdopted, &context, [this](const QString& text) {
            adopted << text;
            workspace->documentTabs().applyExternalChange(text);
        });
    }

    // What the document area does when it is shown, the active document changes or its file does.
    void arm() {
        // Covers both an untitled document and no document at all. Passing no file stops the
        // watching.
        if (!workspace->documentTabs().currentFileURL()) {
            watcher.watch(std::nullopt, std::nullopt, std::nullopt);
            return;
        }
        // The current and the saved text are both passed so that edits made before arming can be
        // recognized as unsaved.
        watcher.watch(workspace->documentTabs().currentFileURL(), workspace->documentTabs().currentFileText(),
                      workspace->documentTabs().lastSavedText());
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The watcher is
    // expected to be armed as soon as openFile returns, without waiting for events.
    FilePath openNote(const QString& name, const QByteArray& bytes) {
        const FilePath file = writeNote(name, bytes);
        EXPECT_TRUE(workspace->documentTabs().openFile(file));
        EXPECT_TRUE(watcher.isWatching());
        return file;
    }

    bool waitForAdoption(const QString& text) {
        return waitUntil([&] { return workspace->documentTabs().currentFileText() == text; });
    }

    qsizetype ignoredLines() const { return logLines.count(kIgnoredLine); }

    // Receiver for the connections made above. The workspace belongs to the base class and
    // outlives these members, so destroying this object cuts the connections before a late signal
    // could reach a destroyed watcher.
    QObject context;
    QStringList adopted;
    FileWatcher watcher;
};

TEST_F(FileWatcherTest, AdoptsAChangeToACleanDocumentAndKeepsUnsavedEdits) {
    const FilePath note = openNote("a.md", "one");

    writeInPlace(note, "two");
    ASSERT_TRUE(waitUntil([&] { return workspace->documentTabs().currentFileText() == "two"; }, 1000));
    EXPECT_FALSE(workspace->documentTabs().isDirty());
    EXPECT_EQ(workspace->documentTabs().lastSavedText(), "two");
    EXPECT_EQ(tab(0).text, "two");
    EXPECT_EQ(tab(0).lastSavedText, "two");

    // Keystrokes the editor still holds count: the watcher asks for them before it decides.
    editor->typeWithoutHandOver("two, edited");
    writeInPlace(note, "three");
    ASSERT_TRUE(waitUntil([&] { return ignoredLines() > 0; }));
    EXPECT_EQ(ignoredLines(), 1);
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "two, edited");

    // A further change gets its own line, so the count goes from 1 to 2.
    writeInPlace(note, "four");
    ASSERT_TRUE(waitUntil([&] { return ignoredLines() > 1; }));
    EXPECT_EQ(ignoredLines(), 2);
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "two, edited");
    EXPECT_EQ(adopted, QStringList{"two"});
    // An ignored change still updates the known disk text, although the document keeps its edits
    // and only "two" was ever adopted.
    EXPECT_EQ(watcher.lastKnownDiskText(), "four");
}

TEST_F(FileWatcherTest, ABurstOfWritesIsReadOnceAfterItEnds) {
    const FilePath note = openNote("a.md", "v0");

    int written = 0;
    QElapsedTimer sinceLastWrite;
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    // The gap must stay shorter than the reload delay, so that each write restarts the wait. With
    // a longer gap "v1" would be read on its own.
    pacer.setInterval(40);
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        writeInPlace(note, "v" + QByteArray::number(++written));
        sinceLastWrite.start();
        if (written == 5) pacer.stop();
    });
    pacer.start();
    ASSERT_TRUE(waitUntil([&] { return !adopted.isEmpty(); }));
    EXPECT_EQ(written, 5);
    // Measured from the fifth write, since sinceLastWrite restarts with each one. The 10 ms of
    // slack tolerates a timer that fires slightly early.
    EXPECT_GE(sinceLastWrite.elapsed(), FileWatcher::kReloadDelayMs - 10);
    EXPECT_EQ(adopted, QStringList{"v5"});

    // Still watching afterwards, and nothing else was read in between.
    writeInPlace(note, "v6");
    ASSERT_TRUE(waitForAdoption("v6"));
    EXPECT_EQ(adopted, (QStringList{"v5", "v6"}));
}

TEST_F(FileWatcherTest, FollowsAFileReplacedByAnotherProgram) {
    const FilePath note = openNote("a.md", "before");

    // The path now leads to a new inode, so a watch on the old file would see nothing more. The
    // in-place write further down shows that the new file is the one being watched.
    replaceAtomically(note, "replaced");
    ASSERT_TRUE(waitForAdoption("replaced"));
    EXPECT_FALSE(workspace->documentTabs().isDirty());
    EXPECT_TRUE(watcher.isWatching());

    writeInPlace(note, "written in place");
    ASSERT_TRUE(waitForAdoption("written in place"));
    EXPECT_EQ(adopted, (QStringList{"replaced", "written in place"}));
    EXPECT_TRUE(logLines.filter("ignored").isEmpty());
}

TEST_F(FileWatcherTest, ATouchOrTheSameBytesChangeNothing) {
    const FilePath note = openNote("a.md", "same");
    // Neither the rewrite nor the permission change alters the text, but both can wake the
    // watcher.
    writeInPlace(note, "same");
    QFile(note.path()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // Waits for the reload to become pending before waiting for it to end. The second wait alone
    // would succeed at once, before the event had arrived.
    ASSERT_TRUE(waitUntil([&] { return watcher.isReloadPending(); }));
    ASSERT_TRUE(waitUntil([&] { return !watcher.isReloadPending(); }));
    // The end of the delay only starts the read. Its result has to be finished and delivered
    // before an empty list of adoptions means anything.
    background().waitForIdle();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(adopted.isEmpty());

    replaceAtomically(note, "same");
    // A replaced file goes through re-arming instead of the plain reload, so the same two-step
    // wait uses isRearming here.
    ASSERT_TRUE(waitUntil([&] { return watcher.isRearming(); }));
    ASSERT_TRUE(waitUntil([&] { return !watcher.isRearming(); }));
    background().waitForIdle();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(adopted.isEmpty());
    EXPECT_TRUE(watcher.isWatching());
    EXPECT_TRUE(logLines.filter("ignored").isEmpty());
}

TEST_F(FileWatcherTest, TheAppsOwnSaveIsLoggedOnceAndLeavesTheDocumentAlone) {
    const FilePath note = openNote("a.md", "saved");
    editor->type("saved and edited");
    ASSERT_TRUE(workspace->documentTabs().flushPendingAutosave());
    // The app's save reaches the watcher like any other change: its known disk text is still
    // "saved" while the document holds "saved and edited", so one ignored line appears.
    ASSERT_TRUE(waitUntil([&] { return ignoredLines() == 1; }));
    EXPECT_EQ(watcher.lastKnownDiskText(), "saved and edited");
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "saved and edited");
    EXPECT_FALSE(workspace->documentTabs().isDirty());

    // The saved text is now the known disk text: the next change is adopted without another line.
    writeInPlace(note, "from elsewhere");
    ASSERT_TRUE(waitForAdoption("from elsewhere"));
    EXPECT_EQ(ignoredLines(), 1);
}

TEST_F(FileWatcherTest, EditsMadeBeforeArmingAreStillProtected) {
    const FilePath note = writeNote("a.md", "on disk");
    // The note is not opened in the workspace, so the fixture's watcher stays idle and the ignored
    // line can only come from this one.
    FileWatcher own(background(), FileMonitor::create(), [this](const QString& line) { logLines << line; });
    QStringList changes;
    QObject::connect(&own, &FileWatcher::diskTextAdopted, [&](const QString& text) { changes << text; });
    // The current text differs from the saved text from the start, so the outside change must not
    // be adopted even though nothing was typed after arming.
    own.watch(note, QStringLiteral("unsaved edits"), QStringLiteral("on disk"));

    writeInPlace(note, "changed elsewhere");
    ASSERT_TRUE(waitUntil([&] { return ignoredLines() == 1; }));
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_EQ(own.currentText, "unsaved edits");
}

TEST_F(FileWatcherTest, FollowsTheShownFileWhenTheAppRenamesOrMovesIt) {
    const FilePath note = openNote("a.md", "text");
    const auto renamed = workspace->fileOperations().renameItem(note, "b.md");
    ASSERT_TRUE(renamed);
    // Checked without waiting, because the path change arms the watcher again during the rename
    // itself.
    EXPECT_EQ(watcher.monitoredURL(), renamed);

    QDir().mkpath(notesFolder + "/sub");
    const auto moved =
        workspace->fileOperations().moveItem(*renamed, FilePath::fromPath(notesFolder + "/sub"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(watcher.monitoredURL(), moved);

    // Writes to the final path after two re-arms, which shows that real events still arrive and
    // not only that the path was updated.
    writeInPlace(*moved, "changed after the move");
    ASSERT_TRUE(waitForAdoption("changed after the move"));
    EXPECT_TRUE(watcher.isWatching());
}

TEST_F(FileWatcherTest, ARemovedFileLeavesTheTabAsItWas) {
    const FilePath note = openNote("a.md", "text");
    ASSERT_TRUE(QFile::remove(note.path()));
    // The re-arm finds nothing: the watcher goes idle without reading or logging anything.
    ASSERT_TRUE(waitUntil([&] { return watcher.isRearming(); }));
    ASSERT_TRUE(waitUntil([&] { return !watcher.isRearming(); }));
    EXPECT_FALSE(watcher.isWatching());
    // The tab keeps its path and text, so the content is still there to be saved although the file
    // is gone.
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), note);
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "text");
    EXPECT_TRUE(adopted.isEmpty());
    EXPECT_TRUE(logLines.filter("ignored").isEmpty());
}

TEST_F(FileWatcherTest, AnUntitledDocumentIsNotWatchedUntilSaved) {
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    EXPECT_FALSE(watcher.isWatching());
    EXPECT_EQ(watcher.monitoredURL(), std::nullopt);

    editor->type("draft");
    // Queued before saving, because an untitled document has to ask the panel for a path.
    savePanel->choices.push_back(notePath("draft.md"));
    ASSERT_TRUE(
        workspace->documentTabs().saveDocument(*workspace->documentTabs().activeDocumentIndex(), false));
    // The save gives the document its first path, and that change arms the watcher.
    EXPECT_TRUE(watcher.isWatching());
    writeInPlace(notePath("draft.md"), "edited elsewhere");
    ASSERT_TRUE(waitForAdoption("edited elsewhere"));
}

// A read still running when another document is shown must not reach that document.
TEST_F(FileWatcherTest, AReadOfThePreviousFileIsDropped) {
    const FilePath first = openNote("first.md", "first");
    const FilePath second = writeNote("second.md", "second");

    HeldThreadPool held(background());  // the read is queued but cannot run yet
    writeInPlace(first, "first, changed");
    // The delay runs apart from the blocked threads, so pending turns on and off again even now.
    // Once it is off, the read is waiting in the queue.
    ASSERT_TRUE(waitUntil([&] { return watcher.isReloadPending(); }));
    ASSERT_TRUE(waitUntil([&] { return !watcher.isReloadPending(); }));
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(second));
    EXPECT_EQ(watcher.monitoredURL(), second);

    // The stale read runs only now, with second.md shown. Its result "first, changed" must be
    // dropped and not applied to the new document.
    held.releaseAndFinish();
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "second");
    EXPECT_TRUE(adopted.isEmpty());
    EXPECT_TRUE(logLines.filter("ignored").isEmpty());
}

TEST_F(FileWatcherTest, DestroyingTheWatcherDropsItsPendingRead) {
    const FilePath note = writeNote("a.md", "one");
    QStringList changes;
    // Made before the watcher and outside its scope, so the threads stay blocked until after the
    // watcher is destroyed and the read is still queued at that moment.
    HeldThreadPool held(background());
    {
        FileWatcher shortLived(background(), FileMonitor::create(), [this](const QString& line) { logLines << line; });
        QObject::connect(&shortLived, &FileWatcher::diskTextAdopted, [&](const QString& text) { changes << text; });
        shortLived.watch(note, QStringLiteral("one"), QStringLiteral("one"));
        writeInPlace(note, "two");
        ASSERT_TRUE(waitUntil([&] { return shortLived.isReloadPending(); }));
        ASSERT_TRUE(waitUntil([&] { return !shortLived.isReloadPending(); }));
    }
    // The read finishes with its watcher gone, so this also exercises that the leftover work does
    // not call back into it.
    held.releaseAndFinish();
    EXPECT_TRUE(changes.isEmpty());
}

}  // namespace
}  // namespace ombrel::test
