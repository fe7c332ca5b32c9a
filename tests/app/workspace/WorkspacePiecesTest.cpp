// The pieces of the workspace model on their own, without the façade: each works with just the pieces it is
// built on, and they share one change batching whose signals keep the fields' order.
#include "app/workspace/AccessLedger.h"
#include "app/workspace/DocumentTabs.h"
#include "app/workspace/FileOperations.h"
#include "app/workspace/FolderDecorations.h"
#include "app/workspace/LocationList.h"
#include "app/workspace/NoteNames.h"
#include "app/workspace/RecentFiles.h"
#include "app/workspace/WorkspaceChanges.h"
#include "core/index/VaultIndex.h"
#include "tests/app/workspace/LocationTestSupport.h"

#include <QSignalSpy>

namespace ombrel::test {
namespace {

// Builds each piece by hand on the fixture's services. A test declares the pieces in the order
// they depend on each other, so they are destroyed in reverse and none outlives a piece it refers
// to.
class WorkspacePiecesTest : public LocationTest {
protected:
    // services() leaves `background` unset, so pieces made without a workspace need one filled in.
    // The services keep only its address, which is why it is a member declared before them.
    WorkspacePiecesTest() : pieceServices(services()) { pieceServices.background = &pieceBackground; }

    BackgroundWork pieceBackground;  // the pieces' own, as a workspace would make
    WorkspaceServices pieceServices;
    WorkspaceChanges changes;
};

// Marks only note that a field changed; the notifiers run when the outermost batch ends. The marks
// here are folderColors, isDirty, locations and isDirty again, and what fires is locations,
// isDirty, folderColors: once each, in the fields' order and not the order of marking.
TEST_F(WorkspacePiecesTest, ChangesFireOncePerOutermostOperationInTheFieldsOrder) {
    QStringList fired;
    changes.setNotifier(WorkspaceField::folderColors, [&] { fired << "folderColors"; });
    changes.setNotifier(WorkspaceField::locations, [&] { fired << "locations"; });
    changes.setNotifier(WorkspaceField::isDirty, [&] { fired << "isDirty"; });
    {
        WorkspaceChanges::Batch outer(changes);
        // Queued before any mark, yet it runs after all field notifiers.
        changes.notifyAfter([&] { fired << "after"; });
        changes.mark(WorkspaceField::folderColors);
        {
            // The end of this batch fires nothing, because the outer one is still open.
            WorkspaceChanges::Batch inner(changes);
            changes.mark(WorkspaceField::isDirty);
            changes.mark(WorkspaceField::locations);
        }
        EXPECT_TRUE(fired.isEmpty()) << "nothing before the outermost operation ends";
        changes.mark(WorkspaceField::isDirty);
    }
    EXPECT_EQ(fired, (QStringList{"locations", "isDirty", "folderColors", "after"}));

    fired.clear();
    bool sawStateBeforeDialog = false;
    {
        WorkspaceChanges::Batch batch(changes);
        changes.mark(WorkspaceField::locations);
        // Changes marked so far are announced before the dialog runs, so whatever is processed
        // while it is open sees current state.
        changes.runModal([&] {
            sawStateBeforeDialog = fired == QStringList{"locations"};
            // Although `batch` is still open further out, this one counts as outermost inside the
            // dialog, and isDirty fires when it ends.
            WorkspaceChanges::Batch inside(changes);  // work inside the dialog announces itself at once
            changes.mark(WorkspaceField::isDirty);
        });
        EXPECT_EQ(fired, (QStringList{"locations", "isDirty"}));
    }
    EXPECT_TRUE(sawStateBeforeDialog);
    EXPECT_EQ(fired.size(), 2) << "nothing left over at the end";
}

TEST_F(WorkspacePiecesTest, TheAccessLedgerStopsWhatItStartedOnceAndCoversWhatLiesBelow) {
    const FilePath folder = makeVault("vault", {"a.md"});
    {
        AccessLedger ledger(access);
        // A successful start is what the ledger remembers: it covers paths below the folder and is
        // owed one stop.
        ASSERT_TRUE(ledger.start(folder));
        EXPECT_TRUE(ledger.isCoveredByAccess(FilePath::fromPath(folder.path() + "/a.md")));
        // This path begins with the same characters as the folder but lies in a sibling whose name
        // has an extra "x". Coverage goes by whole path components, not by string prefix.
        EXPECT_FALSE(ledger.isCoveredByAccess(FilePath::fromPath(folder.path() + "x/a.md")));
        access->refused.insert(FilePath::fromPath(notesFolder + "/refused"));
        EXPECT_FALSE(ledger.start(FilePath::fromPath(notesFolder + "/refused")));
        // Stopping a path the ledger does not hold is ignored and does not reach the access
        // service.
        ledger.stop(FilePath::fromPath(notesFolder + "/never-started"));
        EXPECT_TRUE(access->stopped.isEmpty());
    }
    // The list has just one entry, so neither the refused path nor the one never started was
    // stopped.
    EXPECT_EQ(access->stopped, QList<FilePath>{folder}) << "the ledger's end stops the access it still held";
}

TEST_F(WorkspacePiecesTest, RecentFilesAndDecorationsStandAlone) {
    AccessLedger ledger(access);
    RecentFiles recents(changes, ledger, preferences, pieceServices.bookmarks);
    FolderDecorations decorations(changes, preferences);
    QSignalSpy recentSignals(&recents, &RecentFiles::recentFilesChanged);
    QSignalSpy iconSignals(&decorations, &FolderDecorations::folderIconsChanged);

    QList<FilePath> files;
    for (int i = 0; i < 6; ++i) files << writeNote(QString("n%1.md").arg(i), "x");
    // The newest goes to the front and the list is cut to 5. After n0 to n5 it holds n5, n4, n3,
    // n2, n1, and n0 has dropped out, from the saved bookmarks as well.
    for (const FilePath& file : files) recents.addRecent(file);
    EXPECT_EQ(recents.recentFiles(), (QList<FilePath>{files[5], files[4], files[3], files[2], files[1]}));
    EXPECT_EQ(preferences->bytesList(RecentFiles::kRecentBookmarksKey)->size(), 5);
    // Each call is an outermost operation of its own, so six calls give six signals even though
    // only five files remain.
    EXPECT_EQ(recentSignals.count(), 6);

    const FilePath moved = notePath("moved.md");
    // The function gives the new path for a file that moved and nothing for one that stays.
    // files[3] is third in the list, and the moved path takes over its place at index 2 instead of
    // going to the front.
    recents.follow([&](const FilePath& file) { return file == files[3] ? std::optional(moved) : std::nullopt; });
    EXPECT_EQ(recents.recentFiles()[2], moved);
    recents.saveLastOpenFile(files[5]);
    EXPECT_EQ(recents.lastOpenFileToRestore(), files[5]);
    recents.clearRecents();
    EXPECT_TRUE(recents.recentFiles().isEmpty());
    // Clearing the recents also forgets the file to reopen at the next start.
    EXPECT_FALSE(recents.lastOpenFileToRestore());

    decorations.setFolderIcon("star", "/n/a");
    decorations.setFolderIcon("star", "/n/a");
    EXPECT_EQ(iconSignals.count(), 1) << "the same value again is silent";
    // A second object on the same preferences shows that the icon was saved, not just held in
    // memory.
    FolderDecorations reread(changes, preferences);
    reread.restore();
    EXPECT_EQ(reread.folderIcons(), (QMap<QString, QString>{{"/n/a", "star"}}));
}

TEST_F(WorkspacePiecesTest, DocumentTabsAndFileOperationsStandAlone) {
    // Each piece takes references to those above it, so this order is required.
    AccessLedger ledger(access);
    RecentFiles recents(changes, ledger, preferences, pieceServices.bookmarks);
    NoteWriter writer(pieceServices);
    DocumentTabs documents(changes, pieceServices, recents, writer);
    FileOperations operations(changes, pieceServices, documents, recents);
    QStringList order;
    QObject::connect(&documents, &DocumentTabs::currentFileURLChanged, [&] { order << "url"; });
    QObject::connect(&documents, &DocumentTabs::currentFileTextChanged, [&] { order << "text"; });
    QObject::connect(&documents, &DocumentTabs::openDocumentsChanged, [&] { order << "tabs"; });
    QObject::connect(&documents, &DocumentTabs::activeDocumentIDChanged, [&] { order << "active"; });

    const FilePath note = writeNote("a.md", "start");
    ASSERT_TRUE(documents.openFile(note));
    // One open is one batch, so each signal comes once and in the fields' order. The recents were
    // updated by the same call.
    EXPECT_EQ(order, (QStringList{"url", "text", "tabs", "active"}));
    EXPECT_EQ(recents.recentFiles(), QList<FilePath>{note});

    documents.setCurrentFileText("typed");
    // Setting the text alone is not the whole hand-over; this call follows it, as in
    // FakeEditor::type, before the dirty state is checked.
    documents.currentTextDidChange();
    EXPECT_TRUE(documents.isDirty());
    ASSERT_TRUE(documents.saveDocument(0, false));
    EXPECT_EQ(readBytes(note), "typed");

    // The rename returns the new path, and both the open tab and the recent entry follow it
    // without being opened again.
    const auto renamed = operations.renameItem(note, "b.md");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(documents.currentFileURL(), renamed);
    EXPECT_EQ(recents.recentFiles(), QList<FilePath>{*renamed});
    // Trashing the file closes its tab too, which leaves no document open.
    ASSERT_TRUE(operations.trashItem(*renamed));
    EXPECT_TRUE(documents.openDocuments().isEmpty());
}

TEST_F(WorkspacePiecesTest, LocationsWithTheirTreesAndIndexesStandAlone) {
    AccessLedger ledger(access);
    bool opened = false;
    // The first callback would set `opened` and report success. The check at the end uses it to
    // show that adding and removing a location opens no file.
    LocationList locations(changes, pieceServices, ledger, {[&](const FilePath&) { return opened = true; }, [] {}});
    const FilePath vault = makeVault("vault", {"a.md", "sub/b.md"});
    ASSERT_TRUE(locations.addLocation(vault));
    // Copied now, because the location is gone from the list after the removal below.
    const QUuid id = locations.locations()[0].id;
    // The tree is filled in off the main thread, so the test polls for its three names: a.md, sub
    // and b.md.
    EXPECT_TRUE(waitUntil([&] { return treeNames(locations.locations()[0].fileTree).size() == 3; }));
    EXPECT_TRUE(waitUntil([&] { return locations.indexDriver().passesInFlight() == 0; }, 20000));
    ASSERT_EQ(locations.vaultsInSidebarOrder().size(), 1u);
    EXPECT_EQ(locations.indexDriver().vaultRevision(id), 2) << "the store came, then its first pass ended";

    locations.removeLocation(locations.locations()[0]);
    EXPECT_TRUE(locations.locations().isEmpty());
    EXPECT_TRUE(locations.vaultsInSidebarOrder().empty());
    // Removal gives back the folder access that adding the location had started, exactly once.
    EXPECT_EQ(access->stopped, QList<FilePath>{vault});
    EXPECT_FALSE(opened);
}

TEST_F(WorkspacePiecesTest, NoteNamesAreTheUnionOfEveryVaultAndFollowRemoval) {
    const FilePath first = makeVault("first", {"Ideas/Plan.md", "Top.txt"});
    const FilePath second = makeVault("second", {"Other.markdown"});
    auto firstIndex = std::make_shared<VaultIndex>(first.path().toStdString());
    auto secondIndex = std::make_shared<VaultIndex>(second.path().toStdString());
    // Both indexes are filled here in the test itself, so the names below do not depend on a
    // background pass.
    firstIndex->indexAllFiles(false);
    secondIndex->indexAllFiles(false);

    NoteNames names(background());
    QSignalSpy changed(&names, &NoteNames::changed);
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    names.refresh(a, firstIndex);
    names.refresh(b, secondIndex);
    // The names are gathered on the background work, so the result can be read only once updating
    // has ended.
    ASSERT_TRUE(waitUntil([&] { return !names.isUpdating(); }));
    // Names are lower-cased. Ideas/Plan.md gives its bare name and its path with and without
    // extension: "plan", "ideas/plan.md", "ideas/plan". For a file at the root, path and name are
    // the same, so Top.txt gives just "top" and "top.txt".
    EXPECT_EQ(names.all(), (QSet<QString>{"plan", "ideas/plan.md", "ideas/plan", "top", "top.txt", "other",
                                          "other.markdown"}));
    // How many updates the two refreshes lead to is left open; at least one must be announced.
    EXPECT_GE(changed.count(), 1);

    // The second index is still alive here, so its names vanish because of this call and not
    // because the index went away.
    names.remove(b);
    ASSERT_TRUE(waitUntil([&] { return !names.isUpdating(); }));
    EXPECT_FALSE(names.all().contains("other"));
    EXPECT_TRUE(names.all().contains("plan"));
}

}  // namespace
}  // namespace ombrel
