// A save over a note that another program changed while the user had unsaved edits: the local text wins, as
// it always did, and the other program's version is kept in the desktop's Trash first.
#include "app/platform/BackgroundWork.h"
#include "app/platform/DesktopTrash.h"
#include "app/workspace/FileWatcher.h"
#include "tests/app/support/EventTurns.h"
#include "tests/app/support/HeldSaveLane.h"
#include "tests/app/support/HeldStep.h"
#include "tests/app/workspace/WorkspaceFixture.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

namespace ombrel::test {
namespace {

class OutsideChangeTest : public WorkspaceTest {
protected:
    OutsideChangeTest() {
        // Wired as the document area wires its watcher.
        QObject::connect(&watcher, &FileWatcher::currentTextNeeded, workspace.get(), [this] {
            workspace->documentTabs().flushEditorBuffer();
            watcher.currentText = workspace->documentTabs().currentFileText();
        });
        QObject::connect(
            &watcher, &FileWatcher::diskTextAdopted, workspace.get(),
            [this](const QString& text) { workspace->documentTabs().applyExternalChange(text); });
    }

    FilePath openNote(const QString& name, const QByteArray& text) {
        const FilePath file = writeNote(name, text);
        EXPECT_TRUE(workspace->documentTabs().openFile(file));
        watcher.watch(file, workspace->documentTabs().currentFileText(),
                      workspace->documentTabs().lastSavedText());
        return file;
    }
    // Another program replaces the note's content.
    static void writeFromOutside(const FilePath& file, const QByteArray& bytes) {
        QFile out(file.path());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }
    bool autosaved() const {
        return !workspace->documentTabs().isAutosavePending() && !workspace->documentTabs().isDirty();
    }

    // Once the file of a tab brought forward has been read, and what the read found taken.
    bool settled() {
        background().waitForIdle();
        return waitForEventsPostedSoFar();
    }
    // The lane on which the file of a tab brought forward is read, as the tabs make it.
    BackgroundWork::Lane& changeOnDiskLane() {
        return background().lane(DocumentTabs::changeOnDiskLane(), 1, false, BackgroundWork::AtStop::letGo);
    }
    // `note` in a tab behind another (b.md), which is shown: the note's tab.
    QUuid behindAnotherTab(const FilePath& note) {
        DocumentTabs& tabs = workspace->documentTabs();
        EXPECT_TRUE(tabs.openFileInNewTab(note));
        const QUuid id = *tabs.activeDocumentID();
        EXPECT_TRUE(tabs.openFileInNewTab(writeNote("b.md", "b\n")));
        return id;
    }
    // A tab left with unsaved edits, as its save failed when the tab was left for another note, which is shown
    // now; its note changed meanwhile by another program to `theirs`. The note stays read-only, so that no save
    // goes through before the test lets it (setWritable).
    QUuid tabLeftWithEdits(const FilePath& note, const QString& edits, const QByteArray& theirs) {
        DocumentTabs& tabs = workspace->documentTabs();
        EXPECT_TRUE(tabs.openFileInNewTab(note));
        const QUuid id = *tabs.activeDocumentID();
        editor->type(edits);
        setWritable(note, false);
        EXPECT_TRUE(tabs.openFileInNewTab(writeNote("other.md", "other\n")));
        writeOverReadOnly(note, theirs);
        return id;
    }
    static void setWritable(const FilePath& note, bool writable) {
        QFile::setPermissions(note.path(), writable ? QFile::ReadOwner | QFile::WriteOwner : QFile::ReadOwner);
    }
    // Another program, which may write the read-only note, replaces its content.
    static void writeOverReadOnly(const FilePath& note, const QByteArray& bytes) {
        setWritable(note, true);
        writeFromOutside(note, bytes);
        setWritable(note, false);
    }

    static QString trash() { return DesktopTrash::folder(); }
    static QStringList trashedNames() { return QDir(trash() + "/files").entryList(QDir::Files | QDir::Hidden); }

    FileWatcher watcher{*workspace->services().background, FileMonitor::create(),
                        [this](const QString& line) { logLines << line; }};
};

TEST_F(OutsideChangeTest, TheAutosaveKeepsTheOtherProgramsVersionInTheTrash) {
    const FilePath note = openNote("My Note.md", "original\n");
    editor->type("mine\n");
    writeFromOutside(note, "theirs\n");

    ASSERT_TRUE(waitUntil([&] { return autosaved(); }, 5000));
    EXPECT_EQ(readBytes(note), "mine\n") << "the local text wins, with no prompt";
    EXPECT_TRUE(prompter->asked.isEmpty());
    EXPECT_EQ(trashedNames(), QStringList{"My Note.md"});
    EXPECT_EQ(readBytes(FilePath::fromPath(trash() + "/files/My Note.md")), "theirs\n");

    const QByteArray info = readBytes(FilePath::fromPath(trash() + "/info/My Note.md.trashinfo"));
    const QList<QByteArray> lines = info.split('\n');
    ASSERT_GE(lines.size(), 3) << info.toStdString();
    EXPECT_EQ(lines[0], "[Trash Info]");
    EXPECT_EQ(lines[1], "Path=" + QUrl::toPercentEncoding(note.path(), "/"));
    EXPECT_TRUE(lines[1].endsWith("/My%20Note.md"));
    EXPECT_TRUE(lines[2].startsWith("DeletionDate=20")) << lines[2].toStdString();
    EXPECT_TRUE(logged("Kept the version of My Note.md changed by another program in the Trash as My Note.md"));
    EXPECT_EQ(QDir(notesFolder).entryList(QDir::Files), QStringList{"My Note.md"}) << "no extra file in the vault";

    // Once more: the second copy gets a name of its own.
    editor->type("mine again\n");
    writeFromOutside(note, "theirs again\n");
    ASSERT_TRUE(waitUntil([&] { return autosaved(); }, 5000));
    EXPECT_EQ(readBytes(note), "mine again\n");
    EXPECT_EQ(readBytes(FilePath::fromPath(trash() + "/files/My Note (2).md")), "theirs again\n");
    EXPECT_TRUE(QFile::exists(trash() + "/info/My Note (2).md.trashinfo"));
}

TEST_F(OutsideChangeTest, SavesThatOverwriteNoOutsideChangeKeepNothing) {
    const FilePath note = openNote("a.md", "original");
    editor->type("first edit");
    ASSERT_TRUE(waitUntil([&] { return autosaved(); }, 5000));
    // The watcher has seen the app's own save.
    ASSERT_TRUE(waitUntil([&] { return watcher.lastKnownDiskText() == QString("first edit"); }, 5000));
    // Without local edits the outside change is adopted, so the next save overwrites nothing unseen.
    writeFromOutside(note, "theirs");
    ASSERT_TRUE(waitUntil([&] { return workspace->documentTabs().currentFileText() == "theirs"; }, 5000));
    editor->type("theirs, then mine");
    ASSERT_TRUE(workspace->documentTabs().saveDocument(0, false));
    EXPECT_EQ(readBytes(note), "theirs, then mine");
    // A note removed from outside is simply written again.
    QFile::remove(note.path());
    editor->type("back");
    ASSERT_TRUE(workspace->documentTabs().saveDocument(0, false));
    EXPECT_EQ(readBytes(note), "back");
    EXPECT_TRUE(trashedNames().isEmpty());
}

TEST_F(OutsideChangeTest, WhenTheTrashCannotTakeTheCopyTheSaveFailsAndLosesNothing) {
    QDir().mkpath(QFileInfo(trash()).path());
    QFile blocker(trash());  // a file where the Trash folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const FilePath note = openNote("a.md", "original");
    editor->type("mine");
    writeFromOutside(note, "theirs");

    EXPECT_FALSE(workspace->documentTabs().saveDocument(0, false));
    EXPECT_EQ(readBytes(note), "theirs");
    EXPECT_TRUE(workspace->documentTabs().isDirty());
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "mine");
    ASSERT_FALSE(logLines.filter("Failed to save file: ").isEmpty());
    EXPECT_TRUE(logLines.filter("Failed to save file: ").constLast().contains("could not be kept in the Trash"));
}

TEST_F(OutsideChangeTest, LinkingAMentionInAnOpenNoteKeepsTheOutsideVersionToo) {
    ASSERT_TRUE(workspace->locationList().addLocation(
        FilePath::fromPath(notesFolder)));  // links go only into open locations
    const FilePath target = writeNote("Plan.md", "# Plan\n");
    const FilePath source = openNote("source.md", "See Plan here.\n");
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(target));  // the source stays open in its own tab
    writeFromOutside(source, "See Plan there.\n");

    ASSERT_TRUE(workspace->documentTabs().linkUnlinkedMention(source, "Plan", "Plan", 1));
    EXPECT_EQ(readBytes(source), "See [[Plan]] here.\n") << "the tab's text is what gets linked";
    EXPECT_EQ(readBytes(FilePath::fromPath(trash() + "/files/source.md")), "See Plan there.\n");
}

// Only the shown note is watched, so a tab brought forward (activated, or shown when the tab before it closes) is
// held against its file. A tab without unsaved edits shows what another program wrote meanwhile, and its next save
// goes over that text. A tab left with unsaved edits (its save failed as it was left) asks first: Save writes the
// edits and keeps the other program's version in the Trash, Don't Save shows that version, Cancel keeps the edits
// for their next save, which keeps that version in the Trash too.
TEST_F(OutsideChangeTest, ATabBroughtForwardHoldsWhatAnotherProgramWroteMeanwhile) {
    const struct {
        const char* how;
        bool edited;  // left with unsaved edits
        std::optional<SaveChoice> answer;  // none: no question
        bool byClosing;  // the tab shown instead of it closes, else it is activated
        const char* shown;  // once it is forward
        bool dirty;
        std::optional<QByteArray> trashed;  // the other program's version kept in the Trash, after the next save
    } cases[] = {
        {"activated, no edits", false, std::nullopt, false, "theirs\n", false, std::nullopt},
        {"shown as the tab before it closes, no edits", false, std::nullopt, true, "theirs\n", false, std::nullopt},
        {"activated, edits, Save", true, SaveChoice::save, false, "mine\n", false, "theirs\n"},
        {"activated, edits, Don't Save", true, SaveChoice::dontSave, false, "theirs\n", false, std::nullopt},
        {"activated, edits, Cancel", true, SaveChoice::cancel, false, "mine\n", true, "theirs\n"},
        {"shown as the tab before it closes, edits, Don't Save", true, SaveChoice::dontSave, true, "theirs\n", false,
         std::nullopt},
    };
    DocumentTabs& tabs = workspace->documentTabs();
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const QString name = QString("note%1.md").arg(++number);
        const FilePath note = writeNote(name, "original\n");
        ASSERT_TRUE(tabs.openFileInNewTab(note));
        const QUuid id = *tabs.activeDocumentID();
        if (c.edited) {
            editor->type("mine\n");
            QFile::setPermissions(note.path(), QFile::ReadOwner);  // its save fails as it is left
        }
        ASSERT_TRUE(tabs.openFileInNewTab(writeNote("other.md", "other\n")));
        ASSERT_EQ(tabs.openDocuments().size(), 2);
        ASSERT_EQ(tab(0).hasUnsavedChanges(), c.edited);
        QFile::setPermissions(note.path(), QFile::ReadOwner | QFile::WriteOwner);
        writeFromOutside(note, "theirs\n");

        const qsizetype askedBefore = prompter->asked.size();
        if (c.answer) prompter->answers.push_back(*c.answer);
        if (c.byClosing) ASSERT_TRUE(tabs.closeDocument(*tabs.activeDocumentID()));
        else ASSERT_TRUE(tabs.activateDocument(id));
        ASSERT_EQ(tabs.activeDocumentID(), id);
        ASSERT_TRUE(settled());
        ASSERT_EQ(prompter->asked.size(), askedBefore + (c.answer ? 1 : 0));
        if (c.answer) {
            EXPECT_EQ(prompter->asked.back().message, "Do you want to save changes to \"" + name + "\"?");
            EXPECT_TRUE(prompter->asked.back().informativeText.startsWith("Another program changed the document"));
        }
        EXPECT_EQ(tabs.currentFileText(), c.shown);
        EXPECT_EQ(tabs.isDirty(), c.dirty);

        editor->type(QString(c.shown) + "more\n");
        ASSERT_TRUE(tabs.saveDocument(*tabs.activeDocumentIndex(), false));
        EXPECT_EQ(readBytes(note), QByteArray(c.shown) + "more\n");
        const FilePath kept = FilePath::fromPath(trash() + "/files/" + name);
        EXPECT_EQ(QFile::exists(kept.path()), c.trashed.has_value());
        if (c.trashed) EXPECT_EQ(readBytes(kept), *c.trashed);
        while (!tabs.openDocuments().isEmpty()) ASSERT_TRUE(tabs.closeDocument(tabs.openDocuments().front().id));
    }
}

// Don't Save shows what the file holds as the answer is given: another program may have written it again while the
// question was up (the shown note's watcher leaves such a change alone while the tab has edits), and the next save
// then keeps nothing in the Trash. A file gone by then leaves the edits in the tab, and nothing more is said. The
// failed save that had left the edits unsaved stands no longer once they are dropped.
TEST_F(OutsideChangeTest, DontSaveShowsWhatTheFileHoldsAsTheAnswerIsGiven) {
    const struct {
        const char* whileAsked;
        std::function<void(const FilePath&)> change;
        const char* shown;
        bool editsStay;
    } cases[] = {
        {"written again", [](const FilePath& note) { writeOverReadOnly(note, "theirs again\n"); }, "theirs again\n",
         false},
        {"left alone", [](const FilePath&) {}, "theirs\n", false},
        {"removed", [](const FilePath& note) { QFile::remove(note.path()); }, "mine\n", true},
    };
    DocumentTabs& tabs = workspace->documentTabs();
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.whileAsked);
        const QString name = QString("asked%1.md").arg(++number);
        const FilePath note = writeNote(name, "original\n");
        const QUuid id = tabLeftWithEdits(note, "mine\n", "theirs\n");
        ASSERT_TRUE(tabs.saveFailure(id));
        const qsizetype noticesBefore = prompter->notices.size();
        prompter->answers.push_back(SaveChoice::dontSave);
        prompter->whileAsking = [&] { c.change(note); };

        ASSERT_TRUE(tabs.activateDocument(id));
        ASSERT_TRUE(settled());
        ASSERT_TRUE(prompter->answers.empty()) << "not asked";
        EXPECT_EQ(tabs.currentFileText(), c.shown);
        EXPECT_EQ(tabs.isDirty(), c.editsStay);
        EXPECT_EQ(tabs.saveFailure(id).has_value(), c.editsStay);
        EXPECT_EQ(prompter->notices.size(), noticesBefore);

        setWritable(note, true);
        editor->type(QString(c.shown) + "more\n");
        ASSERT_TRUE(tabs.saveDocument(*tabs.activeDocumentIndex(), false));
        EXPECT_EQ(readBytes(note), QByteArray(c.shown) + "more\n");
        EXPECT_FALSE(QFile::exists(trash() + "/files/" + name)) << "a conflict was kept for a version already shown";
        while (!tabs.openDocuments().isEmpty()) ASSERT_TRUE(tabs.closeDocument(tabs.openDocuments().front().id));
    }
}

// The file of a tab brought forward is read off the window's thread: the activation returns before the read (the
// lane that reads it is held here), keys typed meanwhile count as unsaved edits and are asked about, and what the
// read found is dropped once another tab is shown. A file larger than the largest note is not read at all, and the
// tab says why, as an open of such a file does; a quit does not wait for the read.
TEST_F(OutsideChangeTest, ATabBroughtForwardIsReadOffTheWindowsThread) {
    DocumentTabs& tabs = workspace->documentTabs();
    const FilePath note = writeNote("a.md", "original\n");
    const QUuid id = behindAnotherTab(note);
    const QUuid other = *tabs.activeDocumentID();
    const auto heldWhile = [&](const std::function<void()>& meanwhile) {
        HeldStep read;
        changeOnDiskLane().run([&read] { read.hold(); });
        ASSERT_TRUE(waitUntil([&] { return read.holding() == 1; }));
        meanwhile();
        read.release();
        ASSERT_TRUE(settled());
    };

    // Found once another tab is shown: dropped.
    writeFromOutside(note, "theirs\n");
    heldWhile([&] {
        ASSERT_TRUE(tabs.activateDocument(id));
        EXPECT_EQ(tabs.currentFileText(), "original\n") << "read on the window's thread";
        ASSERT_TRUE(tabs.activateDocument(other));
    });
    EXPECT_EQ(tab(0).text, "original\n");
    EXPECT_TRUE(prompter->asked.isEmpty());

    // Keys typed before the read came back are edits: the user is asked which text stays.
    prompter->answers.push_back(SaveChoice::save);
    heldWhile([&] {
        ASSERT_TRUE(tabs.activateDocument(id));
        editor->typeWithoutHandOver("original\nmine\n");  // still in the editor, as keys just typed are
    });
    ASSERT_EQ(prompter->asked.size(), 1);
    EXPECT_TRUE(prompter->asked.back().informativeText.startsWith("Another program changed the document"));
    EXPECT_EQ(readBytes(note), "original\nmine\n");
    EXPECT_EQ(readBytes(FilePath::fromPath(trash() + "/files/a.md")), "theirs\n");

    // A file of 300 MB put where the note was.
    const auto tooLarge = [](const FilePath& file) {
        std::filesystem::resize_file(file.path().toStdString(), std::uintmax_t{300} << 20);
    };
    ASSERT_TRUE(tabs.activateDocument(other));
    tooLarge(note);
    heldWhile([&] {
        ASSERT_TRUE(tabs.activateDocument(id));
        EXPECT_EQ(tabs.currentFileText(), "original\nmine\n") << "read on the window's thread";
        EXPECT_TRUE(prompter->notices.isEmpty());
    });
    ASSERT_EQ(prompter->notices.size(), 1);
    EXPECT_EQ(prompter->notices.back(), "Another program changed \"a.md\", and its new version cannot be shown.");
    EXPECT_EQ(prompter->noticeDetails.back(), "\"a.md\" cannot be opened: it is larger than 64 MB.\n\n"
                                              "The tab keeps the text it showed before.");
    EXPECT_EQ(tabs.currentFileText(), "original\nmine\n");
    EXPECT_FALSE(tabs.isDirty());
    const FilePath large = writeNote("large.md", "");
    tooLarge(large);
    EXPECT_FALSE(tabs.openFileInNewTab(large));
    ASSERT_EQ(prompter->notices.size(), 2);
    EXPECT_EQ(prompter->notices.back(), "The document \"large.md\" could not be opened.");
    EXPECT_EQ(prompter->noticeDetails.back(), "\"large.md\" cannot be opened: it is larger than 64 MB.");

    // A quit while the file is read lets the read go.
    ASSERT_TRUE(tabs.activateDocument(other));
    writeFromOutside(note, "theirs again\n");
    HeldStep read;  // outlives the lane's work, which the test waits for below
    changeOnDiskLane().run([&read] { read.hold(); });
    ASSERT_TRUE(waitUntil([&] { return read.holding() == 1; }));
    ASSERT_TRUE(tabs.activateDocument(id));
    background().stop();
    EXPECT_EQ(read.holding(), 1) << "the quit waited for the read";
    EXPECT_EQ(background().lanesLetGo(), QStringList{DocumentTabs::changeOnDiskLane()});
    read.release();
    ASSERT_TRUE(waitUntil([] { return BackgroundWork::finishLetGoWork(); }));
    ASSERT_TRUE(waitForEventsPostedSoFar());
    EXPECT_EQ(tabs.currentFileText(), "original\nmine\n");
}

// A tab brought forward, typed into at once, while another program had changed its note: the read of its file
// comes back while the autosave of those keys is being written (the lane that reads and the lane that saves are
// each held here, the read let go first). The autosave is taken in before the read is judged, and the read, made
// against the saved text before that save, is dropped: the tab and the note hold the typed text, the other
// program's version is in the Trash, nothing is reloaded and nothing asked.
TEST_F(OutsideChangeTest, AReadThatComesBackWhileTheTabsAutosaveIsWrittenIsDropped) {
    DocumentTabs& tabs = workspace->documentTabs();
    const FilePath note = writeNote("a.md", "original\n");
    const QUuid id = behindAnotherTab(note);
    writeFromOutside(note, "theirs\n");

    HeldStep read;
    HeldSaveLane save(background());
    // However the test ends, the held work goes on and ends before the steps do.
    const auto releaseBoth = qScopeGuard([&] {
        read.release();
        save.step.release();
        background().waitForIdle();
    });
    changeOnDiskLane().run([&read] { read.hold(); });
    ASSERT_TRUE(waitUntil([&] { return read.holding() == 1 && save.step.holding() == 1; }));
    ASSERT_TRUE(tabs.activateDocument(id));
    const int flushes = editor->flushes();
    editor->type("original\nmine\n");
    ASSERT_TRUE(waitUntil([&] { return editor->flushes() > flushes; })) << "the autosave came due";
    ASSERT_TRUE(tabs.isAutosavePending());
    ASSERT_EQ(readBytes(note), "theirs\n") << "the autosave waits on its lane";

    // The read ends, and what it found is queued for the window's thread, before the save may go on.
    std::promise<void> readEnded;
    changeOnDiskLane().run([&readEnded] { readEnded.set_value(); });
    read.release();
    ASSERT_EQ(readEnded.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    {
        ReleaseWhenWaitedFor release(save.step);
        ASSERT_TRUE(settled());
    }

    EXPECT_EQ(tabs.currentFileText(), "original\nmine\n");
    EXPECT_EQ(tabs.lastSavedText(), "original\nmine\n");
    EXPECT_FALSE(tabs.isDirty());
    EXPECT_EQ(readBytes(note), "original\nmine\n");
    EXPECT_EQ(trashedNames(), QStringList{"a.md"});
    EXPECT_EQ(readBytes(FilePath::fromPath(trash() + "/files/a.md")), "theirs\n");
    EXPECT_TRUE(logLines.filter("Reloaded").isEmpty()) << logLines.join('\n').toStdString();
    EXPECT_TRUE(prompter->asked.isEmpty());

    // The next save goes over the typed text alone: nothing more in the Trash.
    editor->type("original\nmine\nmore\n");
    ASSERT_TRUE(tabs.saveDocument(*tabs.activeDocumentIndex(), false));
    EXPECT_EQ(readBytes(note), "original\nmine\nmore\n");
    EXPECT_EQ(trashedNames(), QStringList{"a.md"});
}

// A tab with unsaved edits brought forward twice before its file was read (its save failing as it was left in
// between): the read for the second time comes back while the question about the first is up, and no second
// question opens inside it.
TEST_F(OutsideChangeTest, ATabBroughtForwardTwiceIsAskedAboutOnce) {
    DocumentTabs& tabs = workspace->documentTabs();
    const FilePath note = writeNote("a.md", "original\n");
    const QUuid id = tabLeftWithEdits(note, "mine\n", "theirs\n");
    const QUuid other = *tabs.activeDocumentID();
    HeldStep read;
    changeOnDiskLane().run([&read] { read.hold(); });
    ASSERT_TRUE(waitUntil([&] { return read.holding() == 1; }));
    ASSERT_TRUE(tabs.activateDocument(id));
    ASSERT_TRUE(tabs.activateDocument(other));
    ASSERT_TRUE(tabs.activateDocument(id));
    prompter->answers.push_back(SaveChoice::cancel);
    prompter->whileAsking = [&] { ASSERT_TRUE(settled()); };  // the question's own event loop
    read.release();
    ASSERT_TRUE(settled());
    EXPECT_EQ(prompter->asked.size(), 1);
    EXPECT_EQ(tabs.currentFileText(), "mine\n");
    EXPECT_TRUE(tabs.isDirty());
}

}  // namespace
}  // namespace ombrel
