// Creating, renaming, moving and trashing notes and folders on real files, with the tabs, the current file
// and the recent files that refer to them.
#include "tests/app/workspace/WorkspaceFixture.h"

#include <QDir>
#include <QFileInfo>

namespace ombrel::test {
namespace {

class FileOperationsTest : public WorkspaceTest {
protected:
    // Creates every missing level, so folder("F/deeper") also makes F, and returns the path in the
    // form the workspace calls take.
    FilePath folder(const QString& relative) const {
        QDir().mkpath(notesFolder + "/" + relative);
        return notePath(relative);
    }
    static bool exists(const FilePath& path) { return QFileInfo::exists(path.path()); }
    QStringList recentNames() const {
        QStringList names;
        // Cuts the notes folder and the slash after it from each path, which assumes that the
        // recent files all lie below the notes folder.
        for (const FilePath& file : workspace->recents().recentFiles())
            names << file.path().mid(notesFolder.size() + 1);
        return names;
    }
    // Items land in "files" below this folder, and each gets a matching ".trashinfo" record in
    // "info".
    QString trashFolder() const { return QString::fromStdString(home.path()) + "/.local/share/Trash"; }
};

TEST_F(FileOperationsTest, CreatesEmptyNotesWithoutReplacingAnything) {
    const FilePath notes = FilePath::fromPath(notesFolder);
    struct Case {
        QString name;
        QString fileName;
    };
    // The ".md" ending is added unless the name already has it in lower case: "Journal.md" stays
    // as it is, while "Notes.MD" becomes "Notes.MD.md".
    for (const Case& c : {Case{"Notes", "Notes.md"}, Case{"Journal.md", "Journal.md"}, Case{"Notes.MD", "Notes.MD.md"},
                          Case{"Résumé 2", "Résumé 2.md"}}) {
        SCOPED_TRACE(c.name.toStdString());
        const auto created = workspace->fileOperations().createFile(c.name, notes);
        ASSERT_EQ(created, notePath(c.fileName));
        EXPECT_EQ(QFileInfo(created->path()).size(), 0);
        EXPECT_TRUE(logged("Created file: " + c.fileName));
    }

    // Fills the empty note left by the loop, so that a second creation replacing it would show as
    // lost content.
    writeNote("Notes.md", "kept");
    EXPECT_EQ(workspace->fileOperations().createFile("Notes", notes), std::nullopt);
    EXPECT_TRUE(logged("File already exists: Notes.md"));
    EXPECT_EQ(readBytes(notePath("Notes.md")), "kept");

    // A folder can hold the name too: "Taken" becomes "Taken.md", which is already a directory
    // here.
    folder("Taken.md");
    EXPECT_EQ(workspace->fileOperations().createFile("Taken", notes), std::nullopt);
    EXPECT_TRUE(logged("File already exists: Taken.md"));
}

TEST_F(FileOperationsTest, RefusesNamesThatLeaveTheFolder) {
    const FilePath inner = folder("inner");
    const FilePath note = writeNote("inner/a.md", "a");
    for (const QString& name : {QString("../escaped"), QString("x/y")}) {
        EXPECT_EQ(workspace->fileOperations().createFile(name, inner), std::nullopt);
    }
    for (const QString& name : {QString("../escaped"), QString(".."), QString("."), QString("x/y"), QString()}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(workspace->fileOperations().createFolder(name, inner), std::nullopt);
        EXPECT_EQ(workspace->fileOperations().renameItem(note, name), std::nullopt);
    }
    // With "inner" as the parent, "../escaped" would have landed directly in the notes folder,
    // with the extension for a note and without it for a folder or a rename.
    EXPECT_FALSE(exists(notePath("escaped.md")));
    EXPECT_FALSE(exists(notePath("escaped")));
    EXPECT_TRUE(exists(note));
    EXPECT_EQ(logLines.filter("Failed to create file: \"").size(), 2);
    // Five names, each refused by createFolder and renameItem, give 10 lines, and the two
    // createFile refusals bring the total to 12.
    EXPECT_EQ(logLines.filter("is not a valid name").size(), 12);
}

TEST_F(FileOperationsTest, CreatesOneFolderLevel) {
    const FilePath notes = FilePath::fromPath(notesFolder);
    EXPECT_EQ(workspace->fileOperations().createFolder("Projects", notes), notePath("Projects"));
    EXPECT_TRUE(QFileInfo(notePath("Projects").path()).isDir());
    EXPECT_TRUE(logged("Created folder: Projects"));

    // Unlike a recursive mkpath, an existing folder counts as a failure here. The logged reasons
    // are the system's own error texts.
    EXPECT_EQ(workspace->fileOperations().createFolder("Projects", notes), std::nullopt);
    EXPECT_TRUE(logged("Failed to create folder: File exists"));
    EXPECT_EQ(workspace->fileOperations().createFolder("c", notePath("a/b")), std::nullopt);
    EXPECT_TRUE(logged("Failed to create folder: No such file or directory"));
    // The parent "a/b" is missing, and none of it may be created on the way to the failure.
    EXPECT_FALSE(exists(notePath("a")));
}

TEST_F(FileOperationsTest, RenamingFollowsTheShownNoteAndNeverReplaces) {
    const FilePath a = writeNote("a.md", "A");
    const FilePath b = writeNote("b.md", "B");
    ASSERT_TRUE(workspace->documentTabs().openFile(a));

    // A plain POSIX rename would silently replace b.md, so both contents are read back to show
    // that neither file was touched.
    EXPECT_EQ(workspace->fileOperations().renameItem(a, "b.md"), std::nullopt);
    EXPECT_EQ(readBytes(a), "A");
    EXPECT_EQ(readBytes(b), "B");
    EXPECT_EQ(logLines.filter("Failed to rename: ").size(), 1);
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), a);

    const auto renamed = workspace->fileOperations().renameItem(a, "c");  // no extension added
    ASSERT_EQ(renamed, notePath("c"));
    EXPECT_EQ(readBytes(*renamed), "A");
    // The tab and the current file are held separately, and both must move to the new path or a
    // later save would go to the old name.
    EXPECT_EQ(tab(0).fileURL, renamed);
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), renamed);
    EXPECT_TRUE(logged(QString("Renamed: a.md \u2192 c")));
}

TEST_F(FileOperationsTest, RenamingAFolderRebasesWhatLiesBelowIt) {
    folder("F");
    const FilePath inside = writeNote("F/n.md", "n");
    const FilePath outside = writeNote("o.md", "o");
    ASSERT_TRUE(workspace->documentTabs().openFile(outside));
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(inside));

    // Only the folder is renamed, yet "F/n.md" must become "G/n.md" wherever it is referred to,
    // while "o.md" keeps its path.
    ASSERT_EQ(workspace->fileOperations().renameItem(notePath("F"), "G"), notePath("G"));
    EXPECT_EQ(tab(0).fileURL, outside);
    EXPECT_EQ(tab(1).fileURL, notePath("G/n.md"));
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), notePath("G/n.md"));
    // The most recently opened file comes first, and rebasing changes paths without changing that
    // order.
    EXPECT_EQ(recentNames(), (QStringList{"G/n.md", "o.md"}));
}

TEST_F(FileOperationsTest, MovingAFolderRebasesTabsCurrentFileAndRecents) {
    folder("F/deeper");
    folder("G");
    folder("FF");  // shares a prefix with F but is not inside it
    const FilePath active = writeNote("F/deeper/active.md", "x");
    const FilePath recent = writeNote("F/recent.md", "r");
    const FilePath lookalike = writeNote("FF/other.md", "o");
    ASSERT_TRUE(workspace->documentTabs().openFile(recent));
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(lookalike));
    // An untitled document has no path to rebase. It keeps its tab, number 2 below, and adds
    // nothing to the recents.
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(active));

    qsizetype recentsStored = 0;
    // Two recent files lie below F, but the list must change in a single step, so the signal is
    // expected once and not once per file.
    QObject::connect(&workspace->recents(), &RecentFiles::recentFilesChanged, [&] { ++recentsStored; });
    const auto moved = workspace->fileOperations().moveItem(notePath("F"), notePath("G"));
    // The second argument is the folder to move into, and the item keeps its own name there.
    ASSERT_EQ(moved, notePath("G/F"));
    EXPECT_EQ(tab(0).fileURL, notePath("G/F/recent.md"));
    EXPECT_EQ(tab(1).fileURL, lookalike);
    EXPECT_EQ(tab(2).fileURL, std::nullopt);
    EXPECT_EQ(tab(3).fileURL, notePath("G/F/deeper/active.md"));
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), notePath("G/F/deeper/active.md"));
    EXPECT_EQ(recentNames(), (QStringList{"G/F/deeper/active.md", "FF/other.md", "G/F/recent.md"}));
    EXPECT_EQ(recentsStored, 1);
    EXPECT_TRUE(logged(QString("Moved: F \u2192 G/")));
    EXPECT_EQ(readBytes(notePath("G/F/deeper/active.md")), "x");

    // The stored recents and last open file follow too.
    relaunch();
    // The relaunched workspace has only the stored state to go by, so a move that updated nothing
    // but memory would bring back the old F paths here.
    EXPECT_EQ(recentNames(), (QStringList{"G/F/deeper/active.md", "FF/other.md", "G/F/recent.md"}));
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), notePath("G/F/deeper/active.md"));
}

TEST_F(FileOperationsTest, MovingRefusesTakenNamesAndItsOwnFolder) {
    folder("G/F");
    folder("F");
    const FilePath note = writeNote("F/n.md", "n");

    // "G/F" already exists, so moving F into G would collide with it. The two folders must not be
    // merged either.
    EXPECT_EQ(workspace->fileOperations().moveItem(notePath("F"), notePath("G")), std::nullopt);
    EXPECT_TRUE(logged(QString("Move failed \u2014 F already exists in G")));
    EXPECT_TRUE(exists(note));

    // The note is already in F, so its own name is the one that is taken.
    EXPECT_EQ(workspace->fileOperations().moveItem(note, notePath("F")), std::nullopt);
    EXPECT_TRUE(logLines.last().startsWith(QString("Move failed \u2014 ")));

    EXPECT_EQ(workspace->fileOperations().moveItem(notePath("F"), notePath("F")),
              std::nullopt);  // into itself
    // "F/F" does not exist, so no name is taken and the failure is worded differently. Looking at
    // the last line keeps the messages of the earlier calls out of the check.
    EXPECT_TRUE(logLines.last().startsWith("Failed to move: "));
    EXPECT_TRUE(exists(note));
}

TEST_F(FileOperationsTest, TrashingTheShownNoteClosesItsTab) {
    const FilePath first = writeNote("first.md", "1");
    const FilePath shown = writeNote("shown.md", "2");
    ASSERT_TRUE(workspace->documentTabs().openFile(first));
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(shown));

    ASSERT_TRUE(workspace->fileOperations().trashItem(shown));
    EXPECT_FALSE(exists(shown));
    EXPECT_TRUE(QFileInfo::exists(trashFolder() + "/files/shown.md"));
    EXPECT_TRUE(QFileInfo::exists(trashFolder() + "/info/shown.md.trashinfo"));
    // The item must go to the Trash below the home folder and not to a "files" folder relative to
    // the working directory.
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/files/shown.md"));
    EXPECT_EQ(tabTitles(), QStringList{"first.md"});
    // When the shown tab closes, the remaining one becomes current.
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), first);
    EXPECT_TRUE(logged("Trashed: shown.md"));

    // Trashing the last open note leaves no tab at all, and with it no active document.
    ASSERT_TRUE(workspace->fileOperations().trashItem(first));
    EXPECT_TRUE(workspace->documentTabs().openDocuments().isEmpty());
    EXPECT_EQ(workspace->documentTabs().activeDocumentID(), std::nullopt);
}

TEST_F(FileOperationsTest, TrashingMakesTheDataFolderFirst) {
    // Takes away the whole parent chain of the Trash folder, so trashing has to create it before
    // it can move anything.
    QDir(QString::fromStdString(home.path()) + "/.local").removeRecursively();
    const FilePath note = writeNote("n.md", "n");
    ASSERT_TRUE(workspace->fileOperations().trashItem(note));
    EXPECT_TRUE(QFileInfo::exists(trashFolder() + "/files/n.md"));
    // A Trash path that came out empty would leave these two folders in the working directory.
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/files"));
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/info"));
}

TEST_F(FileOperationsTest, AFailedTrashKeepsTheTab) {
    const FilePath note = writeNote("n.md", "n");
    ASSERT_TRUE(workspace->documentTabs().openFile(note));
    // The missing file is not the one in the tab. The failure is logged once.
    EXPECT_FALSE(workspace->fileOperations().trashItem(notePath("missing.md")));
    EXPECT_EQ(logLines.filter("Failed to trash: ").size(), 1);

    WorkspaceServices refusing = services();
    // Follows the contract for a refused trash: return false and put the reason in the error
    // string, which ends up in the log line.
    refusing.moveToTrash = [](const FilePath&, QString* error) {
        *error = "The Trash is full.";
        return false;
    };
    // The replaced services take effect only in a new workspace, so the note is opened again
    // afterwards.
    relaunch(refusing);
    ASSERT_TRUE(workspace->documentTabs().openFile(note));
    EXPECT_FALSE(workspace->fileOperations().trashItem(note));
    EXPECT_TRUE(logged("Failed to trash: The Trash is full."));
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), note);
    EXPECT_TRUE(exists(note));
}

TEST_F(FileOperationsTest, TrashingAsksAboutUnsavedEditsFirst) {
    folder("F");
    const FilePath background = writeNote("F/background.md", "b");
    const FilePath shown = writeNote("F/shown.md", "s");
    const FilePath elsewhere = writeNote("elsewhere.md", "e");
    ASSERT_TRUE(workspace->documentTabs().openFile(elsewhere));
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(background));
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(shown));
    // The text stays in the editor and is not yet passed on to the tabs, so trashing has to fetch
    // it before it can tell that the note is unsaved.
    editor->typeWithoutHandOver("s, edited");

    prompter->answers = {SaveChoice::cancel};
    EXPECT_FALSE(workspace->fileOperations().trashItem(notePath("F")));
    // Three tabs are open and two lie inside F, but only the edited one leads to a question.
    ASSERT_EQ(prompter->asked.size(), 1);
    EXPECT_EQ(prompter->asked[0].message, "Do you want to save changes to \"shown.md\"?");
    EXPECT_TRUE(exists(shown));
    // Cancelling leaves the folder, all three tabs and the typed text as they were.
    EXPECT_EQ(tabTitles(), (QStringList{"elsewhere.md", "background.md", "shown.md"}));
    EXPECT_EQ(workspace->documentTabs().currentFileText(), "s, edited");

    // Saved first, so the Trash holds the edits.
    prompter->answers = {SaveChoice::save};
    // Both tabs below F close with the folder, and "elsewhere.md" becomes the current file again.
    ASSERT_TRUE(workspace->fileOperations().trashItem(notePath("F")));
    EXPECT_EQ(readBytes(FilePath::fromPath(trashFolder() + "/files/F/shown.md")), "s, edited");
    EXPECT_EQ(tabTitles(), QStringList{"elsewhere.md"});
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), elsewhere);
    EXPECT_TRUE(logged("Trashed: F"));
}

}  // namespace
}  // namespace ombrel::test
