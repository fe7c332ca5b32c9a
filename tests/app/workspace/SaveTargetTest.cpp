// Where a note's save lands: only on the disk the note was read from, so that a vault whose disk is unmounted gets
// nothing in the bare folder left below, and its tab keeps the text until the disk is back; and a save's leftover
// is told as its own note's.
#include "app/platform/DesktopTrash.h"
#include "tests/app/workspace/WorkspaceFixture.h"
#include "tests/support/FileSystemConditions.h"

#include <QDir>
#include <QFile>

namespace ombrel::test {
namespace {

using SaveTargetTest = WorkspaceTest;

// A note of a vault on a disk mounted at its folder: once the disk is unmounted, the autosave of the words typed
// writes nothing into the bare folder left below; the tab keeps the text and its failed-save bar says why. Once the
// disk is back, the next save writes the note.
TEST_F(SaveTargetTest, ATabKeepsItsTextWhileItsDiskIsAwayAndIsSavedOnceTheDiskIsBack) {
    MountedDisk disk((notesFolder + "/disk").toStdString());
    if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
    const FilePath note = writeNote("disk/note.md", "saved");
    ASSERT_TRUE(workspace->documentTabs().openFile(note));
    ASSERT_TRUE(disk.unmount());

    const QString typed = "saved, and typed while the disk was away";
    editor->type(typed);
    // The autosave on its lane, however it ends; the deadline only ends a test whose save never comes.
    const auto saveEnded = [&] {
        return workspace->documentTabs().saveFailure(tab(0).id).has_value() || !workspace->documentTabs().isDirty();
    };
    ASSERT_TRUE(waitUntil(saveEnded, 30000));
    const QString cause = "The folder of \"note.md\" is no longer on the disk the note was opened from; the disk "
                          "may have been unmounted.";
    EXPECT_EQ(workspace->documentTabs().saveFailure(tab(0).id), cause);
    EXPECT_EQ(logLines.filter("Failed to save file: "), QStringList{"Failed to save file: " + cause});
    EXPECT_TRUE(workspace->documentTabs().isDirty());
    EXPECT_EQ(workspace->documentTabs().currentFileText(), typed);
    EXPECT_EQ(QDir(notesFolder + "/disk").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList()) << "written into the bare folder";

    ASSERT_TRUE(disk.mountAgain());
    EXPECT_EQ(readBytes(note), "saved");
    EXPECT_TRUE(workspace->documentTabs().flushPendingAutosave());  // the save tried again
    EXPECT_EQ(readBytes(note), typed.toUtf8());
    EXPECT_FALSE(workspace->documentTabs().isDirty());
    EXPECT_EQ(workspace->documentTabs().saveFailure(tab(0).id), std::nullopt);
}

// A note's folder removed and made again on the same disk (a checkout, a sync tool) gets the autosave as before.
TEST_F(SaveTargetTest, ANoteWhoseFolderIsMadeAgainOnTheSameDiskIsSaved) {
    ASSERT_TRUE(QDir().mkpath(notesFolder + "/project"));
    const FilePath note = writeNote("project/note.md", "saved");
    ASSERT_TRUE(workspace->documentTabs().openFile(note));
    ASSERT_TRUE(QDir(notesFolder + "/project").removeRecursively());
    ASSERT_TRUE(QDir().mkpath(notesFolder + "/project"));

    editor->type("typed after the folder was made again");
    ASSERT_TRUE(waitUntil(
        [&] {
            return !workspace->documentTabs().isDirty() ||
                   workspace->documentTabs().saveFailure(tab(0).id).has_value();
        },
        30000));
    EXPECT_EQ(readBytes(note), "typed after the folder was made again");
    EXPECT_EQ(workspace->documentTabs().saveFailure(tab(0).id), std::nullopt);
}

// A save cut off by an older build left a file whose name says only how its note's name begins, beside two notes
// whose names begin so: the notice names both, and the text is kept in the Trash under the leftover's own name, as
// neither note's.
TEST_F(SaveTargetTest, AnOlderBuildsLeftoverBesideNotesWhoseNamesBeginAlikeIsToldAsEithersAndKeptAsNeithers) {
    const QString teamA = "Meeting notes 2025-12-01 with team A.md", teamB = "Meeting notes 2025-12-01 with team B.md";
    const FilePath noteA = writeNote(teamA, "team A's notes");
    writeNote(teamB, "team B's notes");
    const QString leftover = ".Meeting notes 2025-12-01 with te.ombrel-save-Ab12Cd";
    writeNote(leftover, "the text being saved");
    ASSERT_TRUE(QFile::setPermissions(notesFolder + "/" + leftover, QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    ASSERT_TRUE(workspace->documentTabs().openFile(noteA));
    EXPECT_EQ(prompter->notices,
              QStringList{"The last save of one of \"" + teamA + "\", \"" + teamB + "\" was cut off."});
    EXPECT_EQ(prompter->noticeDetails,
              QStringList{"The note was left as it is. The text that save was writing is in the Trash as \"" +
                          leftover + "\"."});
    EXPECT_EQ(readBytes(FilePath::fromPath(DesktopTrash::folder() + "/files/" + leftover)), "the text being saved");
    EXPECT_EQ(readBytes(noteA), "team A's notes");
    EXPECT_FALSE(QFile::exists(notesFolder + "/" + leftover));
}

}  // namespace
}  // namespace ombrel::test
