// Autosave, saving on request, the save panel for untitled documents and failed writes.
#include "app/platform/CoreConversions.h"
#include "app/platform/DesktopTrash.h"
#include "app/workspace/FileNode.h"
#include "app/workspace/KeptTexts.h"
#include "app/workspace/NoteWriter.h"
#include "core/sys/AtomicFile.h"
#include "app/platform/BackgroundWork.h"
#include "tests/app/support/HeldSaveLane.h"
#include "tests/app/workspace/WorkspaceFixture.h"
#include "tests/support/FileSystemConditions.h"
#include "tests/support/KilledAtSystemCall.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace ombrel::test {
namespace {

class SavingTest : public WorkspaceTest {
protected:
    FilePath openNote(const QString& name, const QByteArray& text) {
        const FilePath file = writeNote(name, text);
        EXPECT_TRUE(workspace->documentTabs().openFile(file));
        return file;
    }
};

TEST_F(SavingTest, AutosaveWritesOneSecondAfterTheLastChange) {
    const FilePath a = openNote("a.md", "start");
    QElapsedTimer sinceLastChange;  // started just before each change, so it never runs short
    sinceLastChange.start();
    editor->type("first");
    QTimer::singleShot(600, workspace.get(), [&] {
        EXPECT_EQ(readBytes(a), "start") << "the first change was postponed, not written";
        sinceLastChange.restart();
        editor->type("final");
    });
    // Written on the lane; the tab takes the result in once it is.
    ASSERT_TRUE(
        waitUntil([&] { return readBytes(a) == "final" && !workspace->documentTabs().isAutosavePending(); }, 4000));
    EXPECT_GE(sinceLastChange.elapsed(), DocumentTabs::kAutosaveDelayMs);
    EXPECT_FALSE(workspace->documentTabs().isDirty());
    EXPECT_EQ(tab(0).lastSavedText, "final");
    ASSERT_TRUE(waitUntil([&] { return !afterSave->saved.isEmpty(); }));
    EXPECT_EQ(afterSave->saved, QList<FilePath>{a}) << "one write, one after-save hand-off";
}

TEST_F(SavingTest, UntitledDocumentsAreNeverAutosaved) {
    ASSERT_TRUE(workspace->documentTabs().newDocument("x"));
    editor->type("x and more");
    EXPECT_TRUE(workspace->documentTabs().isDirty());
    EXPECT_FALSE(workspace->documentTabs().isAutosavePending()) << "no autosave is even scheduled";
    QCoreApplication::processEvents();
    EXPECT_TRUE(savePanel->proposedNames.isEmpty());
    EXPECT_TRUE(afterSave->saved.isEmpty());
    EXPECT_EQ(QDir(notesFolder).entryList(QDir::Files), QStringList());
}

TEST_F(SavingTest, UndoingToTheSavedTextWritesNothing) {
    const FilePath a = openNote("a.md", "saved");
    struct stat before {};
    ASSERT_EQ(::stat(a.path().toUtf8().constData(), &before), 0);
    editor->type("changed");
    EXPECT_TRUE(workspace->documentTabs().isAutosavePending());
    editor->type("saved");
    EXPECT_FALSE(workspace->documentTabs().isDirty());
    EXPECT_TRUE(workspace->documentTabs().isAutosavePending()) << "a pending autosave stays pending";
    ASSERT_TRUE(waitUntil([&] { return !workspace->documentTabs().isAutosavePending(); }));
    QCoreApplication::processEvents();  // the autosave's own queued step
    struct stat after {};
    ASSERT_EQ(::stat(a.path().toUtf8().constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(afterSave->saved.isEmpty());
}

// The editor tells where its keys changed the text, and the unsaved mark is decided from that stretch alone: it
// must still follow the text exactly after each kind of save, through keys that undo each other and keys that only
// look different (canonically equivalent).
TEST_F(SavingTest, TheUnsavedMarkFollowsKeysToldWhereTheyChangedTheTextAcrossSaves) {
    const FilePath a = openNote("a.md", "alpha beta caf\xC3\xA9");
    DocumentTabs& tabs = workspace->documentTabs();
    enum class Save { none, autosave, now };
    struct Step {
        qsizetype at;  // negative: from the end
        qsizetype removed;
        QString inserted;
        Save save;  // after the key
        bool dirty;  // once the key, and its save, are in
    };
    const Step steps[] = {
        {6, 0, "X", Save::none, true},
        {0, 0, "", Save::autosave, false},
        {0, 0, "Y", Save::none, true},           // the first key after a save, at the start
        {0, 1, "", Save::none, false},           // and taken back
        {-1, 1, "e\u0301", Save::none, false},  // the same letter, decomposed
        {-1, 0, "!", Save::none, true},          // at the end
        {2, 1, "p", Save::none, true},
        {2, 1, "p", Save::now, false},
        {2, 1, "", Save::none, true},  // what was just saved, taken out
        {5, 0, "Q", Save::autosave, false},
        {5, 1, "R", Save::none, true},  // a letter replaced, right after the save
        {5, 1, "Q", Save::none, false},
    };
    for (const Step& step : steps) {
        const QString before = tabs.currentFileText();
        const qsizetype at = step.at < 0 ? before.size() + step.at + (step.removed > 0 ? 0 : 1) : step.at;
        const QString text = before.left(at) + step.inserted + before.mid(at + step.removed);
        tabs.setCurrentFileText(text, before, {at, at + step.removed, at + step.inserted.size()});
        tabs.currentTextDidChange();
        if (step.save == Save::autosave) {
            ASSERT_TRUE(waitUntil([&] { return !tabs.isAutosavePending(); }));
        } else if (step.save == Save::now) {
            ASSERT_TRUE(tabs.flushPendingAutosave());
        }
        EXPECT_EQ(tabs.isDirty(), step.dirty) << "after the key at " << at << " giving \"" << text.toStdString() << "\"";
        if (step.save != Save::none) EXPECT_EQ(QString::fromUtf8(readBytes(a)), text);
    }
}

TEST_F(SavingTest, SwitchingTabsSavesFirst) {
    const FilePath a = openNote("a.md", "A");
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    ASSERT_TRUE(workspace->documentTabs().activateDocument(tab(0).id));
    editor->type("A typed");
    editor->typeWithoutHandOver("A typed, and the last keystrokes");
    ASSERT_TRUE(workspace->documentTabs().activateDocument(tab(1).id));
    EXPECT_EQ(readBytes(a), "A typed, and the last keystrokes");
    EXPECT_EQ(workspace->documentTabs().activeDocumentID(), tab(1).id);
    EXPECT_FALSE(workspace->documentTabs().isAutosavePending());
    EXPECT_FALSE(tab(0).hasUnsavedChanges());
}

// ---- The autosave written off the window's thread

// While the autosave's write waits, the window goes on: the file is untouched, the tab still unsaved, and an autosave
// that comes due meanwhile is written after it. The last text typed is the one on disk, the conflict check of the
// second knowing the text the first wrote (no copy of it in the Trash), and each save announced once.
TEST_F(SavingTest, AutosavesAreWrittenOffTheWindowsThreadInTheOrderTheyCameDue) {
    const FilePath a = openNote("a.md", "start");
    HeldSaveLane lane(background());
    ASSERT_TRUE(waitUntil([&] { return lane.step.holding() == 1; }));
    for (const QString& typed : {QStringLiteral("first"), QStringLiteral("second")}) {
        const int flushes = editor->flushes();
        editor->type(typed);
        ASSERT_TRUE(waitUntil([&] { return editor->flushes() > flushes; })) << "the autosave came due";
        EXPECT_EQ(readBytes(a), "start") << "written on the lane, not on the window's thread";
        EXPECT_TRUE(workspace->documentTabs().isDirty());
        EXPECT_TRUE(workspace->documentTabs().isAutosavePending());
        EXPECT_EQ(tab(0).lastSavedText, "start");
    }
    lane.step.release();
    ASSERT_TRUE(waitUntil([&] { return !workspace->documentTabs().isAutosavePending(); }));
    EXPECT_EQ(readBytes(a), "second");
    EXPECT_FALSE(workspace->documentTabs().isDirty());
    EXPECT_EQ(tab(0).lastSavedText, "second");
    EXPECT_EQ(workspace->documentTabs().lastSavedText(), "second");
    ASSERT_TRUE(waitUntil([&] { return afterSave->saved.size() == 2; }));
    EXPECT_EQ(afterSave->saved, (QList<FilePath>{a, a}));
    EXPECT_TRUE(QDir(DesktopTrash::folder() + "/files").isEmpty());
    EXPECT_TRUE(logLines.filter("changed by another program").isEmpty());
}

// Another program changes the note after the autosave came due and before its lane writes: the autosave still
// finds the other version, keeps it in the Trash and writes the user's text; keys typed while it waited are saved
// by the autosave after it, which takes the first one's text for what the note holds.
TEST_F(SavingTest, AnAutosaveKeepsAChangeMadeBeforeItsLaneWroteInTheTrash) {
    const FilePath a = openNote("a.md", "start");
    HeldSaveLane lane(background());
    ASSERT_TRUE(waitUntil([&] { return lane.step.holding() == 1; }));
    int flushes = editor->flushes();
    editor->type("mine");
    ASSERT_TRUE(waitUntil([&] { return editor->flushes() > flushes; }));
    {
        QFile other(a.path());
        ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
        other.write("theirs");
    }
    flushes = editor->flushes();
    editor->type("mine, and more");
    ASSERT_TRUE(waitUntil([&] { return editor->flushes() > flushes; }));
    QStringList written;  // the note's text as each save left it, when the tab takes it in
    QObject::connect(&workspace->documentTabs(), &DocumentTabs::lastSavedTextChanged, workspace.get(),
                     [&] { written << QString::fromUtf8(readBytes(a)); });
    lane.step.release();
    ASSERT_TRUE(waitUntil([&] { return !workspace->documentTabs().isAutosavePending() && written.size() == 2; }));
    EXPECT_EQ(written, (QStringList{"mine", "mine, and more"}));
    EXPECT_EQ(readBytes(FilePath::fromPath(DesktopTrash::folder() + "/files/a.md")), "theirs");
    EXPECT_EQ(QDir(DesktopTrash::folder() + "/files").entryList(QDir::Files), QStringList{"a.md"});
    EXPECT_EQ(logLines.filter("Kept the version of a.md changed by another program in the Trash as ").size(), 1);
    EXPECT_FALSE(workspace->documentTabs().isDirty());
}

// A quit while an autosave is being written waits for it, then saves the keys typed since, or keeps them when the
// note cannot be written: the review of a quit (the Quit command) and the quit a signal asks for alike. A signal's
// quit keeps the unsaved text first, while the autosave still waits on its lane (a disk that does not answer), and
// the kept file goes once the saves have written every key it holds.
TEST_F(SavingTest, AQuitDuringAnAutosaveWaitsForItThenSavesOrKeepsTheText) {
    DocumentTabs& tabs = workspace->documentTabs();
    const QString keptFolder = QString::fromStdString(home.path()) + "/.local/share/com.holtrig.parvane/Unsaved Text";
    // As the app's quit without questions does it.
    const auto signalsQuit = [&](bool saved) {
        EXPECT_EQ(tabs.flushPendingAutosave(), saved);
        tabs.keepUnwrittenTexts();
    };
    const struct {
        const char* quit;
        bool folderGone;
        bool keepsFirst;
        std::function<void()> run;
    } cases[] = {
        {"the review of a quit", false, false, [&] { EXPECT_TRUE(tabs.confirmTermination()); }},
        {"a signal's quit", false, true, [&] { signalsQuit(true); }},
        {"a signal's quit, the note's folder gone", true, true, [&] { signalsQuit(false); }},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quit);
        const QString folder = QStringLiteral("quit-%1").arg(++round);
        ASSERT_TRUE(QDir(notesFolder).mkpath(folder));
        const FilePath note = openNote(folder + "/q.md", "start");
        const QUuid id = tabs.openDocuments().constLast().id;
        HeldSaveLane lane(background());
        const auto releaseAtEnd = qScopeGuard([&] {
            lane.step.release();
            background().waitForIdle();
        });
        ASSERT_TRUE(waitUntil([&] { return lane.step.holding() == 1; }));
        const int flushes = editor->flushes();
        editor->type("first");
        ASSERT_TRUE(waitUntil([&] { return editor->flushes() > flushes; }));
        EXPECT_EQ(readBytes(note), "start") << "the autosave is being written";
        editor->typeWithoutHandOver("typed last");
        if (c.folderGone) ASSERT_TRUE(QDir(notesFolder).rename(folder, folder + "-away"));
        const QString keptFile = keptFolder + "/" + id.toString(QUuid::WithoutBraces) + ".json";
        const auto kept = [&] {
            QFile file(keptFile);
            return file.open(QIODevice::ReadOnly)
                       ? QJsonDocument::fromJson(file.readAll()).object().value("text").toString()
                       : QString();
        };
        if (c.keepsFirst) {
            tabs.keepUnwrittenTexts();
            EXPECT_EQ(lane.step.holding(), 1) << "kept without waiting for the autosave";
            EXPECT_EQ(kept(), "typed last");
        }
        {
            ReleaseWhenWaitedFor release(lane.step);
            c.run();
        }
        EXPECT_EQ(lane.step.reached(), 1);
        if (c.folderGone) {
            EXPECT_EQ(kept(), "typed last");
            EXPECT_EQ(readBytes(FilePath::fromPath(notesFolder + "/" + folder + "-away/q.md")), "start");
        } else {
            EXPECT_EQ(readBytes(note), "typed last");
            EXPECT_FALSE(tabs.isDirty());
            EXPECT_FALSE(QFile::exists(keptFile));
        }
        EXPECT_TRUE(prompter->asked.isEmpty());
        tabs.discardChanges(id);
        tabs.removeDocument(id);
    }
}

// A note that cannot be saved never keeps the user from another: whichever way the other is reached, it opens
// in a tab of its own while the first keeps its unsaved text in its tab and its file stays as it was. The failure
// asks nothing, since the user asked for no save: it stands, with its cause, for the document area to show.
TEST_F(SavingTest, ANoteThatCannotBeSavedNeverKeepsTheUserFromAnother) {
    DocumentTabs& tabs = workspace->documentTabs();
    const FilePath readOnly = openNote("ReadOnly.md", "saved");
    const FilePath other = writeNote("other.md", "other");
    const FilePath third = writeNote("third.md", "third");
    ASSERT_TRUE(QFile::setPermissions(readOnly.path(), QFileDevice::ReadOwner | QFileDevice::ReadOther));
    const QUuid readOnlyTab = tab(0).id;
    const auto tabOf = [&](const FilePath& file) {
        for (const OpenDocument& document : tabs.openDocuments()) {
            if (document.fileURL == file) return document.id;
        }
        return QUuid();
    };
    const struct {
        const char* road;
        std::function<bool()> go;
        std::optional<FilePath> shown;  // none: a new untitled document
    } cases[] = {
        {"a note opened in the shown tab", [&] { return tabs.openFile(other); }, other},
        {"a note opened in a new tab", [&] { return tabs.openFileInNewTab(third); }, third},
        {"another tab", [&] { return tabs.activateDocument(tabOf(other)); }, other},
        {"a new document", [&] { return tabs.newUntitledDocument(); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        ASSERT_TRUE(tabs.activateDocument(readOnlyTab));
        const QString typed = QStringLiteral("unsaved before ") + c.road;
        editor->type(typed);
        ASSERT_TRUE(c.go());
        EXPECT_NE(tabs.activeDocumentID(), readOnlyTab);
        EXPECT_EQ(tabs.currentFileURL(), c.shown);
        const auto kept = std::find_if(tabs.openDocuments().begin(), tabs.openDocuments().end(),
                                       [&](const OpenDocument& d) { return d.id == readOnlyTab; });
        ASSERT_NE(kept, tabs.openDocuments().end()) << "the note's tab was replaced";
        EXPECT_EQ(kept->fileURL, readOnly);
        EXPECT_EQ(kept->text, typed);
        EXPECT_TRUE(kept->hasUnsavedChanges());
        EXPECT_EQ(readBytes(readOnly), "saved");
    }
    EXPECT_EQ(tabTitles(), (QStringList{"ReadOnly.md", "other.md", "third.md", "Untitled"}));
    EXPECT_TRUE(prompter->notices.isEmpty()) << "a save the user did not ask for asks nothing";
    EXPECT_EQ(tabs.saveFailure(readOnlyTab), "Permission denied");
    EXPECT_EQ(tabs.latestSaveFailure(), readOnlyTab);
    EXPECT_TRUE(prompter->asked.isEmpty()) << "opening another note asks nothing";
    EXPECT_EQ(logLines.filter("Failed to save file: ").size(), 4);
}

// A note whose save failed is saved elsewhere with Save As…: the text goes to the file the user picks, that file
// takes the tab's place, and the failure is over.
TEST_F(SavingTest, AFailedNoteIsSavedElsewhereWithSaveAs) {
    DocumentTabs& tabs = workspace->documentTabs();
    const FilePath readOnly = openNote("ReadOnly.md", "saved");
    const FilePath other = writeNote("other.md", "other");
    ASSERT_TRUE(QFile::setPermissions(readOnly.path(), QFileDevice::ReadOwner | QFileDevice::ReadOther));
    const QUuid failed = tab(0).id;
    QSignalSpy failures(&tabs, &DocumentTabs::saveFailuresChanged);
    editor->type("unsaved");
    ASSERT_TRUE(tabs.openFile(other));
    EXPECT_EQ(tabs.saveFailure(failed), "Permission denied");
    EXPECT_EQ(failures.size(), 1);

    const FilePath rescued = notePath("rescued.md");
    savePanel->choices = {rescued};
    EXPECT_TRUE(tabs.saveDocumentAs(failed));
    EXPECT_EQ(savePanel->proposedNames, QStringList{"ReadOnly.md"});
    EXPECT_EQ(readBytes(rescued), "unsaved");
    EXPECT_EQ(readBytes(readOnly), "saved");
    EXPECT_EQ(tabTitles(), (QStringList{"rescued.md", "other.md"}));
    EXPECT_FALSE(tab(0).hasUnsavedChanges());
    EXPECT_FALSE(tabs.saveFailure(failed));
    EXPECT_FALSE(tabs.latestSaveFailure());
    EXPECT_EQ(failures.size(), 2);
    EXPECT_EQ(workspace->recents().recentFiles().front(), rescued);
    EXPECT_TRUE(prompter->notices.isEmpty());
}

// Save asked for by the user (the Save command, the sidebar's save) that fails says so every time, with its
// cause and a way to save elsewhere; the autosave's attempts ask nothing, the failure standing meanwhile.
TEST_F(SavingTest, ASaveTheUserAskedForThatFailsSaysSoEveryTime) {
    const FilePath readOnly = openNote("ReadOnly.md", "saved");
    ASSERT_TRUE(QFile::setPermissions(readOnly.path(), QFileDevice::ReadOwner | QFileDevice::ReadOther));
    const QUuid id = tab(0).id;
    editor->type("unsaved");
    ASSERT_TRUE(waitUntil([&] { return workspace->documentTabs().saveFailure(id).has_value(); }, 4000))
        << "the autosave failed";
    editor->type("unsaved, more");
    ASSERT_TRUE(waitUntil([&] { return logLines.filter("Failed to save file: ").size() == 2; }, 4000));
    EXPECT_TRUE(prompter->notices.isEmpty()) << "the autosave asks nothing";
    EXPECT_EQ(workspace->documentTabs().saveFailure(id), "Permission denied");
    for (int save = 1; save <= 2; ++save) {
        workspace->documentTabs().stashActiveDocument();
        EXPECT_FALSE(workspace->documentTabs().saveDocument(*workspace->documentTabs().activeDocumentIndex(), false));
        EXPECT_EQ(prompter->notices.size(), save);
        EXPECT_EQ(prompter->noticeDetails.last().section(u'\n', 0, 0), "Permission denied");
    }
    EXPECT_EQ(prompter->offeredSaves, (QStringList{"Save As…", "Save As…"}));
    EXPECT_EQ(readBytes(readOnly), "saved");
}

// A save that fails says why in the system's words, in its log line and in the failure it leaves standing, and
// the text stays in the editor while the file stays as it was. A file no one may write is not replaced, also for root; a full or
// read-only file system is a small one mounted for the test, where this machine allows it.
TEST_F(SavingTest, AFailedSaveSaysWhyAndKeepsTheText) {
    SmallFileSystem full;
    SmallFileSystem readOnly;
    const struct {
        const char* name;
        SmallFileSystem* where;  // none: the notes folder
        std::function<bool(const QString& note)> make;
        QString cause;
    } cases[] = {
        {"read-only file", nullptr,
         [](const QString& note) { return QFile::setPermissions(note, QFileDevice::ReadOwner | QFileDevice::ReadOther); },
         "Permission denied"},
        {"full disk", &full, [&](const QString&) { full.fill(); return true; }, "No space left on device"},
        {"read-only file system", &readOnly, [&](const QString&) { return readOnly.makeReadOnly(); },
         "Read-only file system"},
    };
    QStringList skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.where && !c.where->mounted()) {
            skipped << QString::fromUtf8(c.name) + ": " + QString::fromStdString(c.where->whyNot());
            continue;
        }
        const FilePath note = c.where ? FilePath::fromPath(QString::fromStdString(*c.where / "note.md"))
                                      : notePath("note.md");
        {
            QFile file(note.path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("saved");
        }
        ASSERT_TRUE(workspace->documentTabs().openFile(note));
        ASSERT_TRUE(c.make(note.path()));
        logLines.clear();
        prompter->notices.clear();
        prompter->noticeDetails.clear();

        editor->type("unsaved, and a little more than fits");
        EXPECT_TRUE(waitUntil([&] { return !logLines.filter("Failed to save file: ").isEmpty(); }, 3000));
        EXPECT_EQ(logLines.filter("Failed to save file: "), QStringList{"Failed to save file: " + c.cause});
        EXPECT_EQ(workspace->documentTabs().saveFailure(tab(0).id), c.cause);
        EXPECT_TRUE(prompter->notices.isEmpty()) << "the autosave asks nothing";
        EXPECT_TRUE(workspace->documentTabs().isDirty());
        EXPECT_EQ(workspace->documentTabs().currentFileText(), "unsaved, and a little more than fits");
        EXPECT_EQ(readBytes(note), "saved");

        editor->type("saved");  // back at the saved text: the tab may go
        ASSERT_TRUE(workspace->documentTabs().closeDocument(tab(0).id));
    }
    if (!skipped.isEmpty()) GTEST_SKIP() << skipped.join("; ").toStdString();
}

// The temporary file a save writes first has a short name of its own, so a note of the longest name the file
// system takes is saved like any other.
TEST_F(SavingTest, ANoteOfTheLongestNameIsSaved) {
    const FilePath note = openNote(QString(252, 'n') + ".md", "saved");
    editor->type("typed");
    ASSERT_TRUE(waitUntil([&] { return !workspace->documentTabs().isDirty(); }, 4000))
        << logLines.join('\n').toStdString();
    EXPECT_EQ(readBytes(note), "typed");
    EXPECT_EQ(QDir(notesFolder).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// A name is bytes: a note whose name is not UTF-8, as the folder's tree lists it, opens, and its autosave writes
// it under that very name.
TEST_F(SavingTest, ANoteWhoseNameIsNotUtf8OpensAndIsSavedUnderItsOwnName) {
    const std::string folder = toNativePath(notesFolder);
    const std::string name = "bad\xff" "name.md";
    {
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out << "old";
    }
    const QList<FileNode> tree = FileNode::buildTree(FilePath::fromPath(notesFolder), false);
    ASSERT_EQ(tree.size(), 1);
    ASSERT_TRUE(workspace->documentTabs().openFile(tree[0].url)) << logLines.join(u'\n').toStdString();
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "old");
    EXPECT_EQ(toNativePath(tab(0).displayName()), name);

    editor->type("new");
    ASSERT_TRUE(waitUntil([&] { return !workspace->documentTabs().isDirty(); }, 4000))
        << logLines.join(u'\n').toStdString();
    EXPECT_EQ(sys::readFile(folder + "/" + name), "new");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{name}) << "nothing is written under another spelling of the name";

    // A road that took the name through text has lost its bytes: the note is not found, and the user is told
    // why and where it opens.
    ASSERT_TRUE(workspace->documentTabs().closeDocument(tab(0).id));
    EXPECT_FALSE(workspace->documentTabs().openFile(notePath(QString::fromUtf8(name.data(), qsizetype(name.size())))));
    EXPECT_EQ(prompter->notices, QStringList{QStringLiteral("The document \"bad\uFFFDname.md\" could not be opened.")});
    EXPECT_EQ(prompter->noticeDetails, QStringList{"Its file name is not valid UTF-8. Open it from the sidebar, or give "
                                                   "it another name in the file manager."});
    EXPECT_TRUE(workspace->documentTabs().openDocuments().isEmpty());
}

TEST_F(SavingTest, TheSaveCommandOnAnUntitledTabShowsThePanel) {
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    editor->type("draft");
    savePanel->choices = {std::nullopt};
    workspace->documentTabs().stashActiveDocument();
    EXPECT_TRUE(
        workspace->documentTabs().saveDocument(*workspace->documentTabs().activeDocumentIndex(), false))
        << "a cancel is no failure";
    EXPECT_EQ(savePanel->proposedNames, QStringList{"Untitled.md"});
    EXPECT_TRUE(tab(0).isUntitled());
    EXPECT_TRUE(workspace->documentTabs().isDirty());

    const FilePath chosen = notePath("draft.md");
    savePanel->choices = {chosen};
    EXPECT_TRUE(workspace->documentTabs().saveDocument(0, false));
    EXPECT_EQ(readBytes(chosen), "draft");
    EXPECT_EQ(tab(0).fileURL, chosen);
    EXPECT_FALSE(tab(0).untitledNumber);
    EXPECT_EQ(tabTitles(), QStringList{"draft.md"});
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), chosen);
    EXPECT_FALSE(workspace->documentTabs().isDirty());
    EXPECT_EQ(workspace->recents().recentFiles(), QList<FilePath>{chosen});
    EXPECT_TRUE(preferences->bytes(RecentFiles::kLastOpenFileKey));
    EXPECT_TRUE(logged("Saved untitled as: draft.md"));
    ASSERT_TRUE(waitUntil([&] { return afterSave->saved == QList<FilePath>{chosen}; }));

    editor->type("draft, then autosaved");  // file-backed from now on
    ASSERT_TRUE(waitUntil([&] { return readBytes(chosen) == "draft, then autosaved"; }));
}

TEST_F(SavingTest, SavingAnInactiveUntitledTabLeavesTheMirrorAndLastOpenFile) {
    const FilePath a = openNote("a.md", "A");
    preferences->remove(RecentFiles::kLastOpenFileKey);
    ASSERT_TRUE(workspace->documentTabs().newDocument("draft"));
    ASSERT_TRUE(workspace->documentTabs().activateDocument(tab(0).id));
    const FilePath chosen = notePath("draft.md");
    savePanel->choices = {chosen};
    ASSERT_TRUE(workspace->documentTabs().saveDocument(1, true));
    EXPECT_EQ(tab(1).fileURL, chosen);
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), a);
    EXPECT_FALSE(preferences->contains(RecentFiles::kLastOpenFileKey));
    EXPECT_EQ(workspace->recents().recentFiles().first(), chosen);
}

TEST_F(SavingTest, SavingOntoAFileOpenInAnotherTabIsRefused) {
    const FilePath a = openNote("a.md", "A");
    ASSERT_TRUE(workspace->documentTabs().newDocument("draft"));
    savePanel->choices = {a};
    EXPECT_FALSE(workspace->documentTabs().saveDocument(1, false));
    EXPECT_EQ(readBytes(a), "A");
    EXPECT_TRUE(tab(1).isUntitled());
    EXPECT_EQ(prompter->notices, QStringList{"\"a.md\" is already open in another tab."});
}

// The write to the chosen file fails: the user is told why, and the document stays as it was.
TEST_F(SavingTest, AFailedUntitledWriteKeepsTheDocumentAndSaysWhy) {
    ASSERT_TRUE(workspace->documentTabs().newDocument("draft"));
    savePanel->choices = {notePath("missing-folder/draft.md")};
    EXPECT_FALSE(workspace->documentTabs().saveDocument(0, false));
    EXPECT_EQ(logLines.filter("Failed to save untitled: "), QStringList{"Failed to save untitled: No such file or directory"});
    EXPECT_EQ(prompter->notices, QStringList{"The document \"draft.md\" could not be saved."});
    EXPECT_EQ(prompter->noticeDetails, QStringList{"No such file or directory"});
    EXPECT_TRUE(tab(0).isUntitled());
    EXPECT_EQ(tab(0).text, "draft");
}

TEST_F(SavingTest, PositionsOutOfRangeAreRefused) {
    ASSERT_TRUE(workspace->documentTabs().newDocument("draft"));
    EXPECT_FALSE(workspace->documentTabs().saveDocument(1, false));
    EXPECT_FALSE(workspace->documentTabs().saveDocument(-1, false));
    EXPECT_FALSE(workspace->documentTabs().saveUntitledWithPanel(5, true));
    EXPECT_TRUE(savePanel->proposedNames.isEmpty());
}

TEST_F(SavingTest, ATabClosedWhileThePanelShowsCountsAsCancelled) {
    ASSERT_TRUE(workspace->documentTabs().newDocument("first"));
    ASSERT_TRUE(workspace->documentTabs().newDocument("second"));
    savePanel->choices = {notePath("x.md")};
    savePanel->whileShowing = [&] { workspace->documentTabs().removeDocument(tab(0).id); };
    EXPECT_FALSE(workspace->documentTabs().saveDocument(0, true));
    EXPECT_FALSE(QFileInfo::exists(notePath("x.md").path()));
    EXPECT_EQ(tab(0).text, "second");
    EXPECT_TRUE(tab(0).isUntitled());
}

// A save of a note with several names is killed after it has rewritten the note's start, before it cut the
// note to length: the note holds part of each text. The next start, which opens the note again, finishes the
// save from the whole copy kept beside it, under every name, only when the note is still what the cut left:
// what it held goes to the Trash first and a notice names the note and that place. When another program wrote
// the user's text into the note meanwhile (through its other name, within the minute), the note keeps that
// text and the save's text goes to the Trash, named. When the save cannot be finished (another program
// removed its copy, or the Trash cannot be written), the notice says that the note holds part of each text,
// and where the save's text is or that it could not be kept.
TEST_F(SavingTest, ASaveOfALinkedNoteKilledPartWayIsFinishedAtTheNextStartOnlyOverWhatTheCutLeft) {
    const QByteArray oldText(20000, 'o'), newText(5000, 'n'), laterText("the user's text, written meanwhile\n");
    const QByteArray mixed = newText + QByteArray(15000, 'o');
    enum class Meanwhile { nothing, writtenInPlace, copyRemoved, trashUnwritable };
    const struct {
        const char* name;
        Meanwhile meanwhile;
        QByteArray expected;  // the note and its tab after the start
        QByteArray inTrash;
        QString notice, details;  // "%1": the save's copy beside the note
    } cases[] = {
        {"nothing written since", Meanwhile::nothing, newText, mixed,
         "The last save of \"Linked.md\" was cut off and has now been finished.",
         "What the note held before is in the Trash as \"Linked.md\"."},
        {"written in place by another program", Meanwhile::writtenInPlace, laterText, newText,
         "The last save of \"Linked.md\" was cut off.",
         "The note was left as it is. The text that save was writing is in the Trash as \"Linked.md\"."},
        {"its copy removed by another program",
         Meanwhile::copyRemoved,
         mixed,
         {},
         "The last save of \"Linked.md\" was cut off.",
         "The note holds part of the text it had and part of the text that save was writing. The text that "
         "save "
         "was writing could not be kept."},
        {"the Trash cannot be written",
         Meanwhile::trashUnwritable,
         mixed,
         {},
         "The last save of \"Linked.md\" was cut off.",
         "The note holds part of the text it had and part of the text that save was writing. The text it was "
         "saving is kept in \"%1\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(notesFolder + "/elsewhere").removeRecursively();
        for (const QString& name : QDir(notesFolder).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(notesFolder + "/" + name);
        QFile::remove(DesktopTrash::folder());
        QDir(DesktopTrash::folder()).removeRecursively();
        prompter->notices.clear();
        prompter->noticeDetails.clear();
        logLines.clear();
        const FilePath note = writeNote("Linked.md", oldText);
        ASSERT_TRUE(QDir(notesFolder).mkpath("elsewhere"));
        const std::string other = (notesFolder + "/elsewhere/Other.md").toStdString();
        ASSERT_EQ(::link(note.path().toUtf8().constData(), other.c_str()), 0);
        ASSERT_TRUE(workspace->documentTabs().openFile(note));

        NoteWriter writer(services());
        // The child is forked from this process: a worker in the middle of an allocation at the fork would leave
        // its lock held in the child for good (the sanitizers' allocator does not prepare for a fork).
        background().waitForIdle();
        const std::optional<int> status =
            runKilledAtSystemCall(SYS_ftruncate, [&] { (void)writer.write(note, newText); });
        ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSYS);
        ASSERT_EQ(readBytes(note), mixed);
        const QStringList besideTheCut = QDir(notesFolder).entryList(QDir::Files | QDir::Hidden);
        QString copy;
        for (const QString& name : besideTheCut)
            if (name.startsWith(".Linked.md.") && !name.endsWith(".in-place"))
                copy = notesFolder + "/" + name;
        ASSERT_FALSE(copy.isEmpty()) << besideTheCut.join(", ").toStdString();
        switch (c.meanwhile) {
            case Meanwhile::nothing:
                break;
            case Meanwhile::writtenInPlace:
                std::ofstream(other, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary)
                    << laterText.toStdString();
                ASSERT_EQ(readBytes(note), laterText);
                break;
            case Meanwhile::copyRemoved:
                ASSERT_TRUE(QFile::remove(copy));
                break;
            case Meanwhile::trashUnwritable: {  // a file where the Trash's folder would be
                ASSERT_TRUE(QDir().mkpath(QFileInfo(DesktopTrash::folder()).path()));
                QFile blocker(DesktopTrash::folder());
                ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
                break;
            }
        }

        relaunch();
        ASSERT_EQ(workspace->documentTabs().openDocuments().size(), 1);
        EXPECT_EQ(tab(0).text, QString::fromUtf8(c.expected));
        EXPECT_FALSE(workspace->documentTabs().isDirty());
        EXPECT_EQ(readBytes(note), c.expected);
        EXPECT_EQ(readBytes(FilePath::fromPath(QString::fromStdString(other))), c.expected);
        EXPECT_EQ(QDir(notesFolder).entryList(QDir::Files | QDir::Hidden),
                  c.meanwhile == Meanwhile::trashUnwritable ? besideTheCut : QStringList{"Linked.md"});
        EXPECT_EQ(readBytes(FilePath::fromPath(DesktopTrash::folder() + "/files/Linked.md")), c.inTrash);
        EXPECT_EQ(prompter->notices, QStringList{c.notice});
        EXPECT_EQ(prompter->noticeDetails,
                  QStringList{c.details.contains("%1") ? c.details.arg(copy) : c.details});
        EXPECT_EQ(logged("Finished the interrupted save of Linked.md from its kept copy"),
                  c.meanwhile == Meanwhile::nothing);
        workspace->documentTabs().removeDocument(tab(0).id);
    }
    QFile::remove(DesktopTrash::folder());
}

// A quit that asks nothing while a note cannot be written keeps its typed text in the app's data folder, for the
// user alone; the next start puts it back in the note's tab, and once the note can be written it is saved.
TEST_F(SavingTest, TextThatCannotBeWrittenAtAQuitIsKeptAndBackAtTheNextStart) {
    ASSERT_TRUE(workspace->locationList().addLocation(FilePath::fromPath(notesFolder)));
    const FilePath note = writeNote("Locked.md", "before");
    ASSERT_TRUE(workspace->documentTabs().openFile(note));
    ASSERT_EQ(::chmod(note.path().toUtf8().constData(), 0444), 0);
    editor->type("typed before the quit");
    EXPECT_FALSE(workspace->documentTabs().flushPendingAutosave());
    workspace->documentTabs().keepUnwrittenTexts();

    const QString kept = QString::fromStdString(home.path()) + "/.local/share/com.holtrig.parvane/Unsaved Text";
    const QStringList files = QDir(kept).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    struct stat folder {}, file {};
    ASSERT_EQ(::stat(kept.toUtf8().constData(), &folder), 0);
    ASSERT_EQ(::stat((kept + "/" + files[0]).toUtf8().constData(), &file), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(readBytes(note), "before");

    ASSERT_EQ(::chmod(note.path().toUtf8().constData(), 0644), 0);
    prompter->notices.clear();
    relaunch();
    // Read off the main thread once the launch work runs.
    ASSERT_TRUE(waitUntil([&] { return logged("Offered back the unsaved text of Locked.md"); }));
    ASSERT_EQ(workspace->documentTabs().openDocuments().size(), 1);
    EXPECT_EQ(tab(0).text, "typed before the quit");
    ASSERT_TRUE(waitUntil([&] {
        return readBytes(note) == "typed before the quit" && !workspace->documentTabs().isAutosavePending();
    }, 4000));
    EXPECT_TRUE(QDir(kept).entryList(QDir::Files).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !prompter->notices.isEmpty(); }));
    EXPECT_EQ(prompter->notices, QStringList{"Text that could not be saved when Ombrel last quit is back."});
}

// ---- Text kept over a quit that asks nothing (a logout's or a kill's signal)

const QString kTextsAreBack = QStringLiteral("Text that could not be saved when Ombrel last quit is back.");

// The notes folder is an open location; a note is made unwritable by taking its folder away, as a signal's quit
// finds it when a disk or a share is gone.
class KeptTextTest : public SavingTest {
protected:
    KeptTextTest() {
        EXPECT_TRUE(workspace->locationList().addLocation(FilePath::fromPath(notesFolder)));
        // The start's own look at the kept texts is over: what the test keeps is for the next start.
        background().waitForIdle();
        QCoreApplication::processEvents();
    }

    // The text each kept file holds, by file name.
    std::map<QString, QString> keptTexts() const {
        std::map<QString, QString> texts;
        const QDir dir(keptFolder);
        for (const QString& name : dir.entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                texts[name] = QJsonDocument::fromJson(file.readAll()).object().value("text").toString();
        }
        return texts;
    }
    // A kept file as a quit writes it, for `note`.
    void writeKept(const QString& name, const QString& note, const QString& text) const {
        ASSERT_TRUE(QDir().mkpath(keptFolder));
        QFile file(keptFolder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"note", note}, {"savedText", "before"}, {"text", text}}).toJson());
    }
    // What a quit that asks nothing does with the documents.
    void quitAsASignalDoes() {
        workspace->documentTabs().flushPendingAutosave();
        workspace->documentTabs().keepUnwrittenTexts();
    }
    // `typed` into the note sub/`name`, whose folder is then taken away (to "away") before a quit that asks
    // nothing keeps the text.
    FilePath keepTextTypedInto(const QString& name, const QString& typed) {
        EXPECT_TRUE(QDir(notesFolder).mkpath("sub"));
        const FilePath note = writeNote("sub/" + name, "before");
        EXPECT_TRUE(workspace->documentTabs().openFile(note));
        editor->type(typed);
        EXPECT_TRUE(QDir(notesFolder).rename("sub", "away"));
        quitAsASignalDoes();
        return note;
    }
    // The next start, once the kept texts are back and the user is told.
    void relaunchUntilTheTextsAreBack() {
        prompter->notices.clear();
        prompter->noticeDetails.clear();
        relaunch();
        ASSERT_TRUE(waitUntil([&] { return prompter->notices.contains(kTextsAreBack); }));
    }
    std::optional<qsizetype> untitledTab() const {
        const QList<OpenDocument>& tabs = workspace->documentTabs().openDocuments();
        for (qsizetype i = 0; i < tabs.size(); ++i)
            if (tabs[i].isUntitled()) return i;
        return std::nullopt;
    }

    const QString keptFolder = QString::fromStdString(home.path()) + "/.local/share/com.holtrig.parvane/Unsaved Text";
};

// The kept text is back in its note's tab, and the autosave waits while the notice is up: until the note holds
// the text its kept file stays, so that a crash before (the next start with nothing written) has it back again.
TEST_F(KeptTextTest, AKeptFileStaysUntilItsTextIsInTheNote) {
    const FilePath note = keepTextTypedInto("Kept.md", "typed before the quit");
    ASSERT_TRUE(QDir(notesFolder).rename("away", "sub"));
    const std::map<QString, QString> kept = keptTexts();
    ASSERT_EQ(kept.size(), 1u);

    for (const char* start : {"the start the app crashed in", "the start after the crash"}) {
        SCOPED_TRACE(start);
        relaunchUntilTheTextsAreBack();
        EXPECT_EQ(prompter->noticeDetails, QStringList{"\"Kept.md\" is back in its tab."});
        ASSERT_EQ(workspace->documentTabs().openDocuments().size(), 1);
        EXPECT_EQ(tab(0).text, "typed before the quit");
        EXPECT_EQ(readBytes(note), "before");
        EXPECT_EQ(keptTexts(), kept) << "the text is in no other file";
    }
    ASSERT_TRUE(waitUntil([&] {
        return readBytes(note) == "typed before the quit" && !workspace->documentTabs().isAutosavePending();
    }, 4000));
    EXPECT_TRUE(keptTexts().empty()) << "the note holds the text now";
}

// The note was written by another program after its text was kept: the kept text, typed into what the note held
// before, is back in a new document, and the note keeps the other program's text, in its tab and on disk.
TEST_F(KeptTextTest, AKeptTextOfANoteWrittenSinceIsBackInANewDocument) {
    const FilePath note = keepTextTypedInto("Kept.md", "typed before the quit");
    ASSERT_TRUE(QDir(notesFolder).rename("away", "sub"));
    writeNote("sub/Kept.md", "another program's text");

    relaunchUntilTheTextsAreBack();
    EXPECT_EQ(prompter->noticeDetails,
              QStringList{"The text of \"Kept.md\" is in a new document: the note has changed since the text was "
                          "kept."});
    ASSERT_EQ(tabTitles(), (QStringList{"Kept.md", "Untitled"}));
    EXPECT_EQ(tab(0).text, "another program's text");
    EXPECT_EQ(tab(1).text, "typed before the quit");
    quitAsASignalDoes();
    EXPECT_EQ(readBytes(note), "another program's text");
    EXPECT_TRUE(QDir(DesktopTrash::folder() + "/files").entryList(QDir::Files).isEmpty());
    EXPECT_EQ(keptTexts().size(), 1u);
}

// A kept text whose note does not open is back in a new document. The next quit that asks nothing keeps that
// document too, in the same file; once the note opens again, the text is back in it and written.
TEST_F(KeptTextTest, ATextBackInANewDocumentIsKeptAgainByTheNextQuit) {
    const FilePath note = keepTextTypedInto("Away.md", "typed before the first quit");
    const std::map<QString, QString> first = keptTexts();
    ASSERT_EQ(first.size(), 1u);
    const QString file = first.begin()->first;

    relaunchUntilTheTextsAreBack();
    EXPECT_EQ(prompter->noticeDetails,
              QStringList{"The text of \"Away.md\" is in a new document: the note did not open."});
    ASSERT_EQ(tabTitles(), QStringList{"Untitled"});
    EXPECT_EQ(tab(0).text, "typed before the first quit");
    EXPECT_EQ(keptTexts(), first) << "the text is in no other file";

    editor->type("typed before the second quit");
    quitAsASignalDoes();
    EXPECT_EQ(keptTexts(), (std::map<QString, QString>{{file, "typed before the second quit"}}));

    ASSERT_TRUE(QDir(notesFolder).rename("away", "sub"));
    relaunchUntilTheTextsAreBack();
    EXPECT_EQ(prompter->noticeDetails, QStringList{"\"Away.md\" is back in its tab."});
    ASSERT_TRUE(waitUntil([&] {
        return readBytes(note) == "typed before the second quit" && !workspace->documentTabs().isAutosavePending();
    }, 4000));
    EXPECT_TRUE(keptTexts().empty());
}

// Two kept texts for one note: the first is back in the note's tab, the second in a new document beside it, and
// the notice names both. Each kept file stays until its text is in a file.
class TwoKeptTextsTest : public KeptTextTest {
protected:
    // Both texts were kept by now; the next start has them back.
    void bothAreBack() {
        ASSERT_EQ(keptTexts().size(), 2u);
        ASSERT_TRUE(QDir(notesFolder).rename("away", "sub"));
        relaunchUntilTheTextsAreBack();

        // The note's tab is the one the start restored, under either path.
        ASSERT_EQ(workspace->documentTabs().openDocuments().size(), 2);
        const std::optional<qsizetype> beside = untitledTab();
        ASSERT_TRUE(beside) << tabTitles().join(", ").toStdString();
        const qsizetype inTab = 1 - *beside;
        const QString first = tab(inTab).text, second = tab(*beside).text;
        EXPECT_EQ((QSet<QString>{first, second}), (QSet<QString>{"typed in the first", "typed in the second"}));
        const QStringList told = prompter->noticeDetails.value(0).split(u'\n');
        ASSERT_EQ(told.size(), 2) << prompter->noticeDetails.join(" | ").toStdString();
        EXPECT_TRUE(told[0].endsWith("\" is back in its tab.")) << told[0].toStdString();
        EXPECT_TRUE(told[1].startsWith("The text of \"") &&
                    told[1].endsWith("\" is in a new document: its tab holds other unsaved text."))
            << told[1].toStdString();

        // Written once the new document came beside it, and its kept file gone then.
        ASSERT_TRUE(waitUntil([&] {
            return readBytes(note) == first.toUtf8() && !workspace->documentTabs().isAutosavePending();
        }, 4000));
        ASSERT_EQ(keptTexts().size(), 1u);
        EXPECT_EQ(keptTexts().begin()->second, second) << "the text in the new document is in no other file";
    }

    // Two instances of the app had the note open, each with its own unsaved text, and both kept it.
    void keepTwoTextsFromTwoInstances() {
        ASSERT_TRUE(workspace->documentTabs().openFile(note));
        editor->type("typed in the first");
        {
            WorkspaceManager second(services());
            second.services().background->waitForIdle();
            FakeEditor secondEditor(second);
            ASSERT_TRUE(second.documentTabs().openFile(note));
            secondEditor.type("typed in the second");
            ASSERT_TRUE(QDir(notesFolder).rename("sub", "away"));
            second.documentTabs().flushPendingAutosave();
            second.documentTabs().keepUnwrittenTexts();
        }
        quitAsASignalDoes();
    }

    void SetUp() override {
        ASSERT_TRUE(QDir(notesFolder).mkpath("sub"));
        note = writeNote("sub/Twice.md", "before");
    }
    FilePath note;
};

// Two instances of the app had the note open, each with its own unsaved text.
TEST_F(TwoKeptTextsTest, FromTwoInstances) {
    ASSERT_NO_FATAL_FAILURE(keepTwoTextsFromTwoInstances());
    ASSERT_NO_FATAL_FAILURE(bothAreBack());
}

// The text in the new document is kept again by the next quit. At the start after, the note holds the first text,
// not what the second was typed over: the second is back in a new document again, the note keeps the first, and
// nothing of it goes to the Trash.
TEST_F(TwoKeptTextsTest, TheSecondIsBackInANewDocumentOnceTheFirstIsInTheNote) {
    ASSERT_NO_FATAL_FAILURE(keepTwoTextsFromTwoInstances());
    ASSERT_NO_FATAL_FAILURE(bothAreBack());
    const QByteArray first = readBytes(note);
    const QString second = keptTexts().begin()->second;
    quitAsASignalDoes();
    ASSERT_EQ(keptTexts().size(), 1u);

    relaunchUntilTheTextsAreBack();
    EXPECT_EQ(prompter->noticeDetails,
              QStringList{"The text of \"Twice.md\" is in a new document: the note has changed since the text was "
                          "kept."});
    const std::optional<qsizetype> beside = untitledTab();
    ASSERT_TRUE(beside) << tabTitles().join(", ").toStdString();
    EXPECT_EQ(tab(*beside).text, second);
    for (const OpenDocument& document : workspace->documentTabs().openDocuments()) {
        if (document.fileURL) EXPECT_EQ(document.text.toUtf8(), first) << "the note's tab holds the note";
    }
    quitAsASignalDoes();
    EXPECT_EQ(readBytes(note), first);
    EXPECT_TRUE(QDir(DesktopTrash::folder() + "/files").entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(logLines.filter("changed by another program").isEmpty()) << logLines.join("\n").toStdString();
    EXPECT_EQ(keptTexts().begin()->second, second) << "kept again, in its own file";
}

// One instance had the note open in two tabs, under its path and through a link beside it.
TEST_F(TwoKeptTextsTest, FromTwoPathsOfOneNote) {
    const FilePath link = notePath("Link.md");
    ASSERT_EQ(::symlink("sub/Twice.md", link.path().toUtf8().constData()), 0);
    ASSERT_TRUE(workspace->documentTabs().openFile(note));
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(link));
    ASSERT_TRUE(QDir(notesFolder).rename("sub", "away"));
    ASSERT_TRUE(workspace->documentTabs().activateDocument(tab(0).id));
    editor->type("typed in the first");
    ASSERT_TRUE(workspace->documentTabs().activateDocument(tab(1).id));
    editor->type("typed in the second");
    quitAsASignalDoes();
    ASSERT_NO_FATAL_FAILURE(bothAreBack());
}

// A kept file may name any path: its text goes into a note only when the path is a note of an open location.
// Anything else is left alone, also by the next quit, and the text is back in a new document.
TEST_F(KeptTextTest, AKeptTextGoesOnlyIntoANoteOfAnOpenLocation) {
    const QString homePath = QString::fromStdString(home.path());
    ASSERT_TRUE(QDir().mkpath(homePath + "/outside"));
    ASSERT_TRUE(QDir().mkpath(homePath + "/.config"));
    ASSERT_EQ(::symlink((homePath + "/outside/Linked.md").toUtf8().constData(),
                        (notesFolder + "/Link.md").toUtf8().constData()),
              0);
    const struct {
        const char* what;
        QString path;    // as the kept file names it
        QString target;  // the file it leads to
    } cases[] = {
        {"a settings file", homePath + "/.config/settings.conf", homePath + "/.config/settings.conf"},
        {"a note outside every location", homePath + "/outside/Note.md", homePath + "/outside/Note.md"},
        {"a file of the location that is no note", notesFolder + "/data.json", notesFolder + "/data.json"},
        {"a way out of the location", notesFolder + "/../outside/Escaped.md", homePath + "/outside/Escaped.md"},
        {"a link out of the location", notesFolder + "/Link.md", homePath + "/outside/Linked.md"},
    };
    const QByteArray untouched = "[General]\nkey=value\n";
    QStringList expected;
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        QFile target(cases[i].target);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write(untouched);
        target.close();
        writeKept(QString("%1.json").arg(i), cases[i].path, QString("kept text %1").arg(i));
        const FilePath named = FilePath::fromPath(cases[i].path);
        expected << QString("The text of \"%1\" is in a new document: \"%2\" is not a note in an open location.")
                        .arg(named.fileName(), named.path());
    }
    const std::map<QString, QString> kept = keptTexts();

    relaunchUntilTheTextsAreBack();
    QStringList told = prompter->noticeDetails.value(0).split(u'\n');
    told.sort();
    expected.sort();
    EXPECT_EQ(told, expected);
    EXPECT_EQ(workspace->documentTabs().openDocuments().size(), qsizetype(std::size(cases)));
    for (const OpenDocument& document : workspace->documentTabs().openDocuments()) EXPECT_TRUE(document.isUntitled());

    quitAsASignalDoes();
    for (const auto& c : cases) EXPECT_EQ(readBytes(FilePath::fromPath(c.target)), untouched) << c.what;
    EXPECT_EQ(keptTexts(), kept);
}

// A kept file that is not taken back (too large to be one a quit writes, or holding no kept text) stays as it is,
// and the notice names it with its path and why, beside the texts that are back; a start at which none is back
// says so in its own words.
TEST_F(KeptTextTest, AKeptFileThatIsNotTakenBackIsNamedToTheUser) {
    writeNote("Small.md", "before");
    writeKept("small.json", notePath("Small.md").path(), "small text");
    const std::size_t largest = KeptTexts::kLargestFile;
    const struct {
        const char* file;
        QByteArray bytes;  // none: a sparse file one byte larger than the largest a quit writes
        QString why;
    } cases[] = {
        {"large.json", {}, QString("it is larger than %1 MB").arg(largest >> 20)},
        {"garbled.json", "{\"note\": \"/x.md\", \"text\": ", "it holds no text kept by Ombrel"},
        {"other.json", R"({"name": "a program's own settings"})", "it holds no text kept by Ombrel"},
        {"nosaved.json", R"({"note": "/x.md", "text": "no saved text"})", "it holds no text kept by Ombrel"},
    };
    QStringList left;
    for (const auto& c : cases) {
        QFile file(keptFolder + "/" + c.file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        if (c.bytes.isNull()) ASSERT_TRUE(file.resize(qint64(largest) + 1));  // sparse: nothing is written
        else file.write(c.bytes);
        left << QString("The text kept in \"%1/%2\" was not brought back: %3.").arg(keptFolder, c.file, c.why);
    }
    left.sort();
    const auto toldOfTheLeft = [&] {
        QStringList told = prompter->noticeDetails.value(0).split(u'\n');
        told.removeAll("\"Small.md\" is back in its tab.");
        told.sort();
        return told;
    };

    relaunchUntilTheTextsAreBack();
    EXPECT_TRUE(prompter->noticeDetails.value(0).startsWith("\"Small.md\" is back in its tab.\n"));
    EXPECT_EQ(toldOfTheLeft(), left);
    EXPECT_TRUE(logged("Left the kept text in " + keptFolder + "/large.json: it is larger than " +
                       QString::number(largest >> 20) + " MB"));
    EXPECT_EQ(QFileInfo(keptFolder + "/large.json").size(), qint64(largest) + 1);
    // Its kept file goes once the tab has taken the autosave's result in, just after the write.
    ASSERT_TRUE(waitUntil([&] {
        return readBytes(notePath("Small.md")) == "small text" && !workspace->documentTabs().isAutosavePending();
    }, 4000));

    // Nothing comes back now: the notice still names every file left.
    prompter->notices.clear();
    prompter->noticeDetails.clear();
    relaunch();
    ASSERT_TRUE(waitUntil([&] { return !prompter->notices.isEmpty(); }));
    EXPECT_EQ(prompter->notices, QStringList{"Text kept when Ombrel last quit could not be brought back."});
    EXPECT_EQ(toldOfTheLeft(), left);
    EXPECT_EQ(QDir(keptFolder).entryList(QDir::Files).size(), qsizetype(std::size(cases)));
}

// A quit keeps the text of a large note whose text escapes to several times its size in the kept file (control
// characters, six bytes each), and the next start has it back in the note's tab.
TEST_F(KeptTextTest, ALargeNotesKeptTextIsBackAtTheNextStart) {
    QByteArray line(63, '\x01');
    line += '\n';
    QByteArray large;
    while (large.size() < 12 * 1024 * 1024) large += line;
    ASSERT_TRUE(QDir(notesFolder).mkpath("sub"));
    const FilePath note = writeNote("sub/Large.md", large);
    ASSERT_TRUE(workspace->documentTabs().openFile(note));
    const QString typed = QString::fromUtf8(large) + "typed before the quit";
    editor->type(typed);
    ASSERT_TRUE(QDir(notesFolder).rename("sub", "away"));
    quitAsASignalDoes();
    ASSERT_EQ(keptTexts().size(), 1u);
    ASSERT_TRUE(QDir(notesFolder).rename("away", "sub"));

    relaunchUntilTheTextsAreBack();
    EXPECT_EQ(prompter->noticeDetails, QStringList{"\"Large.md\" is back in its tab."});
    ASSERT_EQ(workspace->documentTabs().openDocuments().size(), 1);
    EXPECT_TRUE(tab(0).text == typed);
    // The kept file goes once the tab has taken the autosave's result in, just after the write.
    ASSERT_TRUE(waitUntil([&] {
        return readBytes(note) == typed.toUtf8() && !workspace->documentTabs().isAutosavePending();
    }, 4000));
    EXPECT_TRUE(keptTexts().empty());
}

// A kept text the user lets go goes with its kept file; one the user keeps in the app keeps it.
TEST_F(KeptTextTest, AKeptFileGoesWhenTheUserSavesOrLetsTheTextGo) {
    const struct {
        SaveChoice answer;
        bool closed;
    } cases[] = {{SaveChoice::cancel, false}, {SaveChoice::dontSave, true}, {SaveChoice::save, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.answer));
        QDir(keptFolder).removeRecursively();
        writeKept("kept.json", QString::fromStdString(home.path()) + "/outside/Note.md", "kept text");
        relaunchUntilTheTextsAreBack();
        ASSERT_EQ(tabTitles(), QStringList{"Untitled"});
        prompter->answers = {c.answer};
        const FilePath chosen = notePath("Chosen.md");
        if (c.answer == SaveChoice::save) savePanel->choices = {chosen};
        EXPECT_EQ(workspace->documentTabs().closeDocument(tab(0).id), c.closed);
        EXPECT_EQ(keptTexts().size(), c.closed ? 0u : 1u);
        if (c.answer == SaveChoice::save) EXPECT_EQ(readBytes(chosen), "kept text");
    }
}

}  // namespace
}  // namespace ombrel::test
