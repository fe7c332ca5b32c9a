// A save over a note that another program changed while the user had unsaved edits: the local text wins, as
// it always did, and the other program's version is kept in the desktop's Trash first.
#include "app/platform/DesktopTrash.h"
#include "app/workspace/FileWatcher.h"
#include "tests/app/support/EventTurns.h"
#include "tests/app/workspace/WorkspaceFixture.h"

#include <QDir>
#include <QFile>
#include <QUrl>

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
        ASSERT_TRUE(waitForEventsPostedSoFar());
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

}  // namespace
}  // namespace ombrel
