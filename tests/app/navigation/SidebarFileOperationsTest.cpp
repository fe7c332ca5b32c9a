// The context menu's file operations on real folders: what the user is asked, what reaches the workspace, and
// that a cancelled or empty answer changes nothing.
#include "tests/app/navigation/SidebarActionsFixture.h"

#include "app/platform/DesktopTrash.h"
#include "tests/app/support/ModalDriver.h"

#include <QFileInfo>
#include <QLineEdit>

namespace ombrel::test {
namespace {

bool exists(const QString& path) { return QFileInfo::exists(path); }

TEST_F(SidebarActionsTest, NewFileCreatesTheNamedNoteAndOpensItInTheActiveTab) {
    const FilePath vault = addVault("vault", {{"a.md", "a\n"}, {"Projects/Plan.md", "p\n"}});
    showOutlineWithActions();
    ASSERT_TRUE(workspace->documentTabs().openFile(FilePath::fromPath(vault.path() + "/a.md")));
    const struct Case {
        const char* what;
        std::optional<QString> typed;
        QStringList existing;    // notes already in the folder
        QString expectedFile;    // empty: nothing created, nothing opened
    } cases[] = {
        {"a plain name", "Ideas", {}, "Ideas.md"},
        {"with .md", "Ideas.md", {}, "Ideas.md"},
        {"with .MD", "Ideas.MD", {}, "Ideas.MD.md"},
        {"spaces and a tab around", "  Ideas\t", {}, "Ideas.md"},
        {"only spaces", "   ", {}, ""},
        {"cancelled", std::nullopt, {}, ""},
        {"an existing note", "Ideas", {"Ideas.md"}, ""},
        // The workspace takes one entry of the folder only: no subfolder, nothing outside the folder.
        {"a path into a subfolder", "sub/x", {}, ""},
        {"a path out of the folder", "../x", {}, ""},
    };
    int number = 0;
    for (const Case& c : cases) {
        const QString folder = notesFolder + "/new" + QString::number(number++);
        QDir().mkpath(folder + "/sub");
        for (const QString& name : c.existing) write(folder + "/" + name, "keep\n");
        const QStringList before = QDir(folder).entryList(QDir::Files);
        const std::optional<FilePath> current = workspace->documentTabs().currentFileURL();
        fileOperationPrompter->fieldTexts = {c.typed};
        coordinator->actions().newFileInFolderAction(FilePath::fromPath(folder));
        EXPECT_EQ(fileOperationPrompter->askedMessages.last(), "New File") << c.what;
        EXPECT_EQ(fileOperationPrompter->presets.last(), "Untitled.md") << c.what;
        EXPECT_EQ(workspace->documentTabs().openDocuments().size(), 1) << c.what;
        if (c.expectedFile.isEmpty()) {
            EXPECT_EQ(QDir(folder).entryList(QDir::Files), before) << c.what;
            EXPECT_TRUE(QDir(folder + "/sub").isEmpty()) << c.what;
            EXPECT_FALSE(exists(notesFolder + "/x.md")) << c.what;
            EXPECT_EQ(workspace->documentTabs().currentFileURL(), current) << c.what;
        } else {
            EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{c.expectedFile}) << c.what;
            EXPECT_EQ(workspace->documentTabs().currentFileURL(),
                      FilePath::fromPath(folder + "/" + c.expectedFile))
                << c.what;
        }
    }
    EXPECT_EQ(readBytes(FilePath::fromPath(notesFolder + "/new6/Ideas.md")), "keep\n");
    EXPECT_TRUE(logged("File already exists: Ideas.md"));

    // From a note's menu the new note lands next to that note.
    ASSERT_TRUE(refreshUntil([&] { return indexOf("node:" + vault.path() + "/Projects/Plan.md").isValid(); }));
    fileOperationPrompter->fieldTexts = {"Next"};
    choose("node:" + vault.path() + "/Projects/Plan.md", "New File…");
    EXPECT_TRUE(exists(vault.path() + "/Projects/Next.md"));
    EXPECT_EQ(workspace->documentTabs().currentFileURL(),
              FilePath::fromPath(vault.path() + "/Projects/Next.md"));
}

TEST_F(SidebarActionsTest, NewFolderCreatesOneLevelAndNeverReplaces) {
    const FilePath vault = addVault("vault", {{"Projects/Plan.md", "p\n"}});
    showOutlineWithActions();
    fileOperationPrompter->fieldTexts = {" Journal ", "Projects", "a/b", "New Folder", std::nullopt};
    choose("location:" + vault.path(), "New Folder…");
    EXPECT_TRUE(QFileInfo(vault.path() + "/Journal").isDir());
    EXPECT_EQ(fileOperationPrompter->presets.last(), "New Folder");
    EXPECT_EQ(fileOperationPrompter->askedMessages.last(), "New Folder");
    // An existing name changes nothing; no intermediate folders.
    choose("location:" + vault.path(), "New Folder…");
    EXPECT_EQ(QDir(vault.path() + "/Projects").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Plan.md"});
    choose("location:" + vault.path(), "New Folder…");
    EXPECT_FALSE(exists(vault.path() + "/a"));
    // From a folder's menu, inside that folder; Cancel does nothing.
    choose("node:" + vault.path() + "/Projects", "New Folder…");
    EXPECT_TRUE(QFileInfo(vault.path() + "/Projects/New Folder").isDir());
    choose("node:" + vault.path() + "/Projects", "New Folder…");
    EXPECT_EQ(QDir(vault.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"Journal", "Projects"}));
}

TEST_F(SidebarActionsTest, RenameAsksWithTheCurrentNameAndRetargetsOpenTabs) {
    const FilePath vault = addVault("vault", {{"Plan.md", "plan\n"}, {"Projects/Next.md", "next\n"}});
    const QString plan = vault.path() + "/Plan.md";
    showOutlineWithActions();
    ASSERT_TRUE(workspace->documentTabs().openFile(FilePath::fromPath(plan)));
    ASSERT_TRUE(
        workspace->documentTabs().openFileInNewTab(FilePath::fromPath(vault.path() + "/Projects/Next.md")));
    ASSERT_TRUE(refreshUntil([&] { return indexOf("node:" + plan).isValid(); }));

    // The unchanged name: no file operation at all.
    const int logSize = logLines.size();
    fileOperationPrompter->fieldTexts = {"Plan.md"};
    choose("node:" + plan, "Rename…");
    EXPECT_EQ(fileOperationPrompter->presets.last(), "Plan.md");
    EXPECT_EQ(fileOperationPrompter->askedMessages.last(), "Rename");
    EXPECT_EQ(logLines.size(), logSize);
    EXPECT_TRUE(exists(plan));

    // "Plans": the note keeps its extension, and its open tab follows it.
    fileOperationPrompter->fieldTexts = {"Plans"};
    choose("node:" + plan, "Rename…");
    EXPECT_FALSE(exists(plan));
    EXPECT_EQ(readBytes(FilePath::fromPath(vault.path() + "/Plans.md")), "plan\n");
    EXPECT_EQ(tab(0).fileURL, FilePath::fromPath(vault.path() + "/Plans.md"));

    // A folder: its preset is its name; the tabs of the notes inside follow it.
    ASSERT_TRUE(refreshUntil([&] { return indexOf("node:" + vault.path() + "/Projects").isValid(); }));
    fileOperationPrompter->fieldTexts = {"Work"};
    choose("node:" + vault.path() + "/Projects", "Rename…");
    EXPECT_EQ(fileOperationPrompter->presets.last(), "Projects");
    EXPECT_TRUE(exists(vault.path() + "/Work/Next.md"));
    EXPECT_EQ(tab(1).fileURL, FilePath::fromPath(vault.path() + "/Work/Next.md"));

    // A name that would leave the folder is refused in the prompt and never reaches the workspace; Cancel and blanks
    // end the action.
    ASSERT_TRUE(refreshUntil([&] { return indexOf("node:" + vault.path() + "/Work/Next.md").isValid(); }));
    fileOperationPrompter->fieldTexts = {"../Next.md", std::nullopt, " \t "};
    for (int i = 0; i < 3; ++i) choose("node:" + vault.path() + "/Work/Next.md", "Rename…");
    EXPECT_TRUE(exists(vault.path() + "/Work/Next.md"));
    EXPECT_FALSE(exists(notesFolder + "/Next.md"));
    EXPECT_TRUE(logLines.filter("Renamed: Next.md").isEmpty());
}

// A whole name typed without an extension keeps the note's extension, so that the note stays a note; a name typed
// with an extension is taken as typed, and a folder's name gets none.
TEST_F(SidebarActionsTest, ANameTypedWithoutAnExtensionKeepsTheNotes) {
    const FilePath vault = addVault("vault", {{"a1.md", "1\n"},
                                              {"a2.md", "2\n"},
                                              {"a3.md", "3\n"},
                                              {"b.markdown", "b\n"},
                                              {"Books.2024/Read.md", "read\n"}});
    showOutlineWithActions();
    const struct {
        const char* row;
        const char* typed;
        const char* renamed;  // the row's name when nothing changes
    } cases[] = {
        {"a1.md", "Plans", "Plans.md"},
        {"a2.md", "a2", "a2.md"},
        {"a3.md", "Plans.txt", "Plans.txt"},
        {"b.markdown", "Reading", "Reading.markdown"},
        {"Books.2024", "Library", "Library"},
    };
    for (const auto& c : cases) {
        const QString row = vault.path() + "/" + c.row;
        ASSERT_TRUE(refreshUntil([&] { return indexOf("node:" + row).isValid(); })) << c.row;
        fileOperationPrompter->fieldTexts = {QString::fromUtf8(c.typed)};
        choose("node:" + row, "Rename…");
        EXPECT_TRUE(exists(vault.path() + "/" + c.renamed)) << c.row;
        EXPECT_EQ(exists(row), QString(c.row) == c.renamed) << c.row;
        if (QString(c.typed) != c.renamed) EXPECT_FALSE(exists(vault.path() + "/" + c.typed)) << c.row;
    }
    EXPECT_TRUE(logLines.filter("Renamed: a2.md").isEmpty()) << "the unchanged name renames nothing";
}

// The real dialog, typed into as a user would: a new name replaces a note's name and keeps its extension, so the
// note stays a note in the sidebar; a folder's name is replaced whole.
TEST_F(SidebarActionsTest, TypingANewNameInTheRenameFieldKeepsANotesExtension) {
    const FilePath vault = addVault("vault", {{"Books.md", "books\n"}, {"Books.2024/Read.md", "read\n"}});
    showOutlineWithActions();
    coordinator->actions().setPrompter(std::make_shared<DialogFileOperationPrompter>(view.get()));
    const struct {
        const char* row;
        const char* selected;
        const char* renamed;
    } cases[] = {
        {"Books.md", "Books", "Library.md"},
        {"Books.2024", "Books.2024", "Library"},
    };
    for (const auto& c : cases) {
        const QString row = vault.path() + "/" + c.row;
        ASSERT_TRUE(refreshUntil([&] { return indexOf("node:" + row).isValid(); })) << c.row;
        QString selected;
        whenModalShows([&](QWidget* modal) {
            auto* field = qobject_cast<QLineEdit*>(modal->focusWidget());
            ASSERT_TRUE(field);
            selected = field->selectedText();
            QTest::keyClicks(field, "Library");
            QTest::keyClick(field, Qt::Key_Return);
        });
        choose("node:" + row, "Rename…");
        EXPECT_EQ(selected, c.selected) << c.row;
        EXPECT_FALSE(exists(row)) << c.row;
        EXPECT_TRUE(exists(vault.path() + "/" + c.renamed)) << c.row;
    }
}

TEST_F(SidebarActionsTest, MoveToTrashAsksThenTrashesAndClosesTheTab) {
    const FilePath vault = addVault("vault", {{"Plan.md", "plan\n"}, {"b.md", "b\n"}});
    const QString plan = vault.path() + "/Plan.md";
    showOutlineWithActions();
    ASSERT_TRUE(workspace->documentTabs().openFile(FilePath::fromPath(plan)));
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(FilePath::fromPath(vault.path() + "/b.md")));
    ASSERT_TRUE(refreshUntil([&] { return indexOf("node:" + plan).isValid(); }));

    fileOperationPrompter->trashAnswers = {false, true};
    choose("node:" + plan, "Move to Trash");
    EXPECT_EQ(fileOperationPrompter->trashNames, QStringList{"Plan.md"});
    EXPECT_EQ(FileOperationPrompter::trashInformativeText("Plan.md"),
              "Are you sure you want to move \"Plan.md\" to the Trash?");
    EXPECT_TRUE(exists(plan));
    EXPECT_EQ(tabTitles(), (QStringList{"Plan.md", "b.md"}));

    choose("node:" + plan, "Move to Trash");
    EXPECT_FALSE(exists(plan));
    EXPECT_EQ(readBytes(FilePath::fromPath(DesktopTrash::folder() + "/files/Plan.md")), "plan\n");
    EXPECT_EQ(tabTitles(), QStringList{"b.md"});
}

TEST_F(SidebarActionsTest, RemoveLocationDropsItFromTheSidebarOnly) {
    const FilePath kept = addVault("kept", {{"k.md", "k\n"}});
    const FilePath gone = addVault("gone", {{"g.md", "g\n"}});
    showOutlineWithActions();
    ASSERT_TRUE(workspace->documentTabs().openFile(FilePath::fromPath(gone.path() + "/g.md")));
    ASSERT_TRUE(refreshUntil([&] { return indexOf("location:" + gone.path()).isValid(); }));
    const QList<FilePath> recents = workspace->recents().recentFiles();

    // No question: the scripted prompter would fail the test if asked.
    choose("location:" + gone.path(), "Remove Location");
    ASSERT_EQ(workspace->locationList().locations().size(), 1);
    EXPECT_EQ(workspace->locationList().locations().at(0).url, kept);
    EXPECT_TRUE(refreshUntil([&] { return !indexOf("location:" + gone.path()).isValid(); }));
    EXPECT_EQ(readBytes(FilePath::fromPath(gone.path() + "/g.md")), "g\n");
    EXPECT_EQ(tabTitles(), QStringList{"g.md"});
    EXPECT_EQ(workspace->recents().recentFiles(), recents);

    // An id no longer listed does nothing.
    coordinator->actions().removeLocationAction(QUuid::createUuid());
    EXPECT_EQ(workspace->locationList().locations().size(), 1);
}

TEST_F(SidebarActionsTest, OpenDocumentRowsSaveAsCloseAndOpenInNewTab) {
    const FilePath vault = addVault("vault", {{"a.md", "a\n"}, {"b.md", "b\n"}});
    showOutlineWithActions();
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    editor->type("a draft\n");
    const QUuid first = *workspace->documentTabs().activeDocumentID();
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    editor->type("another draft\n");
    const QUuid second = *workspace->documentTabs().activeDocumentID();
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(FilePath::fromPath(vault.path() + "/a.md")));
    coordinator->refreshIfNeeded();

    // Save As… makes the untitled document active and runs the save panel; afterwards it has its file.
    const FilePath chosen = FilePath::fromPath(vault.path() + "/Draft.md");
    savePanel->choices = {chosen};
    choose(openDocID(first), "Save As…");
    EXPECT_EQ(workspace->documentTabs().activeDocumentID(), first);
    EXPECT_EQ(tab(0).fileURL, chosen);
    EXPECT_EQ(readBytes(chosen), "a draft\n");

    // Close on a document with unsaved changes asks the unsaved-changes question; Cancel keeps it open.
    coordinator->refreshIfNeeded();
    const qsizetype asked = prompter->asked.size();
    prompter->answers = {SaveChoice::cancel};
    choose(openDocID(second), "Close");
    EXPECT_EQ(prompter->asked.size(), asked + 1);
    EXPECT_EQ(tabTitles(), (QStringList{"Draft.md", "Untitled 2", "a.md"}));
    prompter->answers = {SaveChoice::dontSave};
    choose(openDocID(second), "Close");
    EXPECT_EQ(tabTitles(), (QStringList{"Draft.md", "a.md"}));

    // Open in New Tab adds a tab for a note.
    coordinator->refreshIfNeeded();
    choose("node:" + vault.path() + "/b.md", "Open in New Tab");
    EXPECT_EQ(tabTitles(), (QStringList{"Draft.md", "a.md", "b.md"}));
}

TEST_F(SidebarActionsTest, RevealHandsTheItemToTheFileManager) {
    const FilePath vault = addVault("vault", {{"Projects/Plan.md", "p\n"}});
    const QString plan = vault.path() + "/Projects/Plan.md";
    showOutlineWithActions();
    ASSERT_TRUE(workspace->documentTabs().openFile(FilePath::fromPath(plan)));
    coordinator->refreshIfNeeded();
    choose("location:" + vault.path(), "Reveal in File Manager");
    choose("node:" + vault.path() + "/Projects", "Reveal in File Manager");
    choose("node:" + plan, "Reveal in File Manager");
    choose(openDocID(tab(0).id), "Reveal in File Manager");
    EXPECT_EQ(reveal->revealed, (QList<FilePath>{vault, FilePath::fromPath(vault.path() + "/Projects"),
                                                 FilePath::fromPath(plan), FilePath::fromPath(plan)}));
}

}  // namespace
}  // namespace ombrel::test
