#include "app/workspace/StoredBookmark.h"
#include "core/index/VaultIndex.h"
#include "tests/app/workspace/LocationTestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

namespace ombrel::test {
namespace {

using LocationsTest = LocationTest;

TEST_F(LocationsTest, AFirstLaunchHasNothingAndWritesNoVaultList) {
    EXPECT_TRUE(workspace->locations().isEmpty());
    EXPECT_TRUE(workspace->recentFiles().isEmpty());
    EXPECT_TRUE(workspace->openDocuments().isEmpty());
    EXPECT_EQ(workspace->nextUntitledNumber(), 1);
    EXPECT_EQ(workspace->vaultIndexRevision(), 0);
    EXPECT_FALSE(workspace->isSidebarVisible());
    EXPECT_FALSE(workspace->showHiddenFiles());
    EXPECT_FALSE(QFile::exists(vaultListPath()));
    EXPECT_FALSE(preferences->contains(WorkspaceManager::kLocationBookmarksKey));
}

TEST_F(LocationsTest, AddingAFolderBookmarksWatchesIndexesAndListsIt) {
    const FilePath vault = makeVault("vault", {"a.md", "sub/b.md", "img.png", "empty/"});
    QSignalSpy revisions(workspace.get(), &WorkspaceManager::vaultIndexRevisionChanged);

    ASSERT_TRUE(workspace->addLocation(vault));

    ASSERT_EQ(workspace->locations().size(), 1);
    const BookmarkedLocation location = workspace->locations()[0];  // a copy: the tree arrives later
    EXPECT_EQ(location.url, vault);
    EXPECT_TRUE(location.isAccessible);
    // The tree follows from the background.
    EXPECT_TRUE(waitUntil([&] {
        return treeNames(workspace->locations()[0].fileTree) == QStringList{"sub/", "sub/b.md", "a.md"};
    }));
    EXPECT_EQ(workspace->vaultIndexRevision(), 1) << "the new store moves the revision at once";
    EXPECT_TRUE(workspace->fsStreams().contains(location.id));
    EXPECT_TRUE(workspace->accessedURLs().contains(vault));
    EXPECT_EQ(vaultList(), QStringList{vault.path()});
    EXPECT_TRUE(logged("Added location: vault"));

    // The stored list: exactly the two keys, an upper-case id and the bookmark in Base64.
    const QJsonArray stored = QJsonDocument::fromJson(*preferences->bytes("locationBookmarks")).array();
    ASSERT_EQ(stored.size(), 1);
    const QJsonObject entry = stored[0].toObject();
    EXPECT_EQ(entry.keys(), (QStringList{"bookmarkData", "id"}));
    EXPECT_EQ(entry["id"].toString(), location.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(QByteArray::fromBase64(entry["bookmarkData"].toString().toLatin1()), location.bookmarkData);

    ASSERT_TRUE(waitUntil([&] { return indexedPaths(location.id) == QStringList({"a.md", "sub/b.md"}); }, 3000));
    EXPECT_TRUE(waitUntil([&] { return workspace->vaultIndexRevision() >= 2; }, 3000));
}

TEST_F(LocationsTest, AFolderThatIsAlreadyALocationIsNotAddedAgain) {
    const FilePath vault = makeVault("vault", {"a.md"});
    ASSERT_TRUE(workspace->addLocation(vault));
    const qint64 revision = workspace->vaultIndexRevision();
    EXPECT_FALSE(workspace->addLocation(FilePath::fromPath(vault.path() + "/./")));
    EXPECT_EQ(workspace->locations().size(), 1);
    EXPECT_EQ(workspace->vaultIndexes().size(), 1u);
    EXPECT_EQ(workspace->vaultIndexRevision(), revision);
    EXPECT_EQ(vaultList(), QStringList{vault.path()});
}

TEST_F(LocationsTest, AFolderThatCannotBeBookmarkedOrAccessedIsNotAdded) {
    const FilePath missing = FilePath::fromPath(notesFolder + "/missing");
    EXPECT_FALSE(workspace->addLocation(missing));
    EXPECT_TRUE(logged("Failed to create bookmark for location: " + missing.path()));

    const FilePath refused = makeVault("refused", {"a.md"});
    access->refused << refused;
    EXPECT_FALSE(workspace->addLocation(refused));
    EXPECT_TRUE(logged("Failed to access location: " + refused.path()));

    EXPECT_TRUE(workspace->locations().isEmpty());
    EXPECT_TRUE(workspace->accessedURLs().isEmpty());
    EXPECT_EQ(workspace->vaultIndexRevision(), 0);
    EXPECT_FALSE(QFile::exists(vaultListPath()));
}

TEST_F(LocationsTest, RemovingALocationKeepsItsTabsAndItsDatabase) {
    const FilePath vault = makeVault("vault", {"a.md"});
    ASSERT_TRUE(workspace->addLocation(vault));
    ASSERT_TRUE(waitForPasses());
    ASSERT_TRUE(workspace->openFile(FilePath::fromPath(vault.path() + "/a.md")));
    const BookmarkedLocation location = workspace->locations()[0];
    const qint64 revision = workspace->vaultIndexRevision();
    const std::string database = VaultIndex::databasePath(vault.path().toStdString(), VaultIndex::indexDirectory());

    workspace->removeLocation(location);

    EXPECT_EQ(workspace->vaultIndexRevision(), revision + 1);
    EXPECT_TRUE(workspace->locations().isEmpty());
    EXPECT_TRUE(workspace->vaultIndexes().empty());
    EXPECT_TRUE(workspace->fsStreams().isEmpty());
    EXPECT_TRUE(workspace->accessedURLs().isEmpty());
    EXPECT_TRUE(access->stopped.contains(vault));
    EXPECT_EQ(vaultList(), QStringList());
    EXPECT_EQ(*preferences->bytes("locationBookmarks"), "[]");
    EXPECT_EQ(tabTitles(), QStringList{"a.md"});
    EXPECT_TRUE(QFile::exists(QString::fromStdString(database)));

    // A later change in the folder refreshes nothing; a witness location shows the watcher had its chance.
    const FilePath witness = makeVault("witness", {"w.md"});
    ASSERT_TRUE(workspace->addLocation(witness));
    ASSERT_TRUE(waitUntil([&] { return !workspace->locations()[0].fileTree.isEmpty(); }));
    QSignalSpy locationsChanged(workspace.get(), &WorkspaceManager::locationsChanged);
    writeFile(vault.path() + "/late.md");
    writeFile(witness.path() + "/late.md");
    ASSERT_TRUE(waitUntil([&] { return treeNames(workspace->locations()[0].fileTree).contains("late.md"); }, 3000));
    EXPECT_EQ(locationsChanged.count(), 1);
}

TEST_F(LocationsTest, RemovingALocationWithoutAStoreStillMovesTheRevision) {
    relaunchWithoutIndexes();
    ASSERT_TRUE(workspace->addLocation(makeVault("vault", {"a.md"})));
    EXPECT_TRUE(logged("Failed to create vault index for: vault"));
    EXPECT_EQ(workspace->vaultIndexRevision(), 0);
    workspace->removeLocation(workspace->locations()[0]);
    EXPECT_EQ(workspace->vaultIndexRevision(), 1);
}

TEST_F(LocationsTest, AccessCoversAFolderAndWhatLiesBelowIt) {
    const FilePath vault = makeVault("vault", {"a.md"});
    ASSERT_TRUE(workspace->addLocation(vault));
    const struct {
        QString path;
        bool covered;
    } cases[] = {
        {vault.path(), true},
        {vault.path() + "/x/y.md", true},
        {vault.path() + "X/a.md", false},
        {notesFolder + "/Vault/a.md", false},
        {notesFolder, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(workspace->isCoveredByAccess(FilePath::fromPath(c.path)), c.covered) << c.path.toStdString();
    }
}

TEST_F(LocationsTest, SavingNoLocationsStoresAnEmptyListAndAnEmptyVaultList) {
    workspace->saveLocations();
    EXPECT_EQ(*preferences->bytes("locationBookmarks"), "[]");
    EXPECT_EQ(vaultList(), QStringList());
    // The file is what ParvaneMCP reads: one object with one key.
    EXPECT_EQ(QJsonDocument::fromJson(readBytes(FilePath::fromPath(vaultListPath()))).object().keys(),
              QStringList{"vaults"});
}

TEST_F(LocationsTest, WithoutADataFolderNoVaultListIsWritten) {
    WorkspaceServices noDataFolder = services();
    noDataFolder.vaultListPath = [] { return std::optional<QString>(); };
    relaunch(noDataFolder);
    ASSERT_TRUE(workspace->addLocation(makeVault("vault", {"a.md"})));
    EXPECT_FALSE(QFile::exists(vaultListPath()));
    EXPECT_TRUE(preferences->contains("locationBookmarks"));
}

TEST_F(LocationsTest, TheOpenPanelAddsAFolderThenShowsTheSidebarAndTheApp) {
    const FilePath vault = makeVault("vault", {"a.md"});
    openPanel->choices.push_back(vault);
    workspace->showOpenPanel();
    ASSERT_EQ(workspace->locations().size(), 1);
    EXPECT_FALSE(workspace->isSidebarVisible()) << "the sidebar is revealed by a task that runs afterwards";
    ASSERT_TRUE(waitUntil([&] { return shell->broughtToFront == 1; }));
    EXPECT_TRUE(workspace->isSidebarVisible());
    EXPECT_EQ(shell->sidebarShown, 1);
    EXPECT_TRUE(preferences->boolValue("sidebarVisible"));

    // The same folder again changes nothing: no location, no reveal, no bring to front.
    openPanel->choices.push_back(vault);
    workspace->showOpenPanel();
    QCoreApplication::processEvents();
    EXPECT_EQ(workspace->locations().size(), 1);
    EXPECT_EQ(shell->sidebarShown, 1);
    EXPECT_EQ(shell->broughtToFront, 1);
}

TEST_F(LocationsTest, TheOpenPanelStillRevealsWhenTheFolderCannotBeAdded) {
    const FilePath refused = makeVault("refused", {"a.md"});
    access->refused << refused;
    openPanel->choices.push_back(refused);
    workspace->showOpenPanel();
    EXPECT_TRUE(workspace->locations().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return shell->broughtToFront == 1 && workspace->isSidebarVisible(); }));
}

TEST_F(LocationsTest, TheOpenPanelOpensFilesAndTreatsAnythingElseAsAFile) {
    const FilePath note = writeNote("n.md", "hello");
    openPanel->choices.push_back(note);
    workspace->showOpenPanel();
    EXPECT_EQ(tabTitles(), QStringList{"n.md"});

    openPanel->choices.push_back(notePath("nothing-here"));
    workspace->showOpenPanel();
    EXPECT_TRUE(logged("Failed to read file: nothing-here"));

    openPanel->choices.push_back(std::nullopt);
    workspace->showOpenPanel();
    EXPECT_TRUE(workspace->locations().isEmpty());
    EXPECT_EQ(openPanel->runs, 3);
}

TEST_F(LocationsTest, RevealingTheSidebarWithoutAMainWindowStillStoresTheFlag) {
    QObject::disconnect(workspace.get(), &WorkspaceManager::sidebarPaneRequested, nullptr, nullptr);  // no shell
    workspace->revealSidebar();
    EXPECT_TRUE(workspace->isSidebarVisible());
    EXPECT_TRUE(preferences->boolValue("sidebarVisible"));
}

}  // namespace
}  // namespace ombrel::test
