// Recent files, the last open file, and folder icons and colours, with what reaches the preferences file.
#include "tests/app/workspace/WorkspaceFixture.h"

#include <QFile>

namespace ombrel::test {
namespace {

class RecentsTest : public WorkspaceTest {
protected:
    // What another reader of the preferences file sees right now.
    Preferences onDisk() const { return Preferences(Preferences::defaultFilePath()); }
    QList<FilePath> storedRecents() const {
        QList<FilePath> files;
        InodeBookmarkCodec codec;
        const auto stored = onDisk().bytesList(WorkspaceManager::kRecentBookmarksKey);
        EXPECT_TRUE(stored);
        for (const QByteArray& bookmark : stored.value_or(QList<QByteArray>{})) {
            files << codec.resolveBookmark(bookmark).value().path;
        }
        return files;
    }
    std::optional<FilePath> storedLastOpenFile() const {
        const auto bytes = onDisk().bytes(WorkspaceManager::kLastOpenFileKey);
        if (!bytes) return std::nullopt;
        return InodeBookmarkCodec().resolveBookmark(*bytes).value().path;
    }
};

TEST_F(RecentsTest, TheFiveNewestFilesAreKeptNewestFirst) {
    QList<FilePath> files;
    for (int i = 1; i <= 6; ++i) files << writeNote(QString("n%1.md").arg(i), "x");
    for (const FilePath& file : files) ASSERT_TRUE(workspace->openFile(file));
    const QList<FilePath> newestFive{files[5], files[4], files[3], files[2], files[1]};
    EXPECT_EQ(workspace->recentFiles(), newestFive);
    EXPECT_EQ(storedRecents(), newestFive);
    EXPECT_EQ(storedLastOpenFile(), files[5]);

    ASSERT_TRUE(workspace->openFile(files[2]));  // reopening moves it to the front, once
    EXPECT_EQ(workspace->recentFiles(), (QList<FilePath>{files[2], files[5], files[4], files[3], files[1]}));
    EXPECT_EQ(storedRecents(), workspace->recentFiles());
}

TEST_F(RecentsTest, ClosingTheLastTabKeepsTheLastOpenFile) {
    const FilePath a = writeNote("a.md", "A");
    ASSERT_TRUE(workspace->openFile(a));
    ASSERT_TRUE(workspace->closeDocument(tab(0).id));
    EXPECT_EQ(storedLastOpenFile(), a);
    EXPECT_EQ(workspace->recentFiles(), QList<FilePath>{a});
}

TEST_F(RecentsTest, ClearRecentsEmptiesTheListAndForgetsTheLastFile) {
    ASSERT_TRUE(workspace->openFile(writeNote("a.md", "A")));
    workspace->clearRecents();
    EXPECT_TRUE(workspace->recentFiles().isEmpty());
    const Preferences disk = onDisk();
    EXPECT_TRUE(disk.contains(WorkspaceManager::kRecentBookmarksKey));
    EXPECT_EQ(disk.bytesList(WorkspaceManager::kRecentBookmarksKey), QList<QByteArray>{});
    EXPECT_FALSE(disk.contains(WorkspaceManager::kLastOpenFileKey));
}

TEST_F(RecentsTest, FilesThatCannotBeBookmarkedStayListedButUnstored) {
    const FilePath a = writeNote("a.md", "A");
    const FilePath b = writeNote("b.md", "B");
    ASSERT_TRUE(workspace->openFile(a));
    ASSERT_TRUE(workspace->openFileInNewTab(b));
    ASSERT_TRUE(QFile::remove(b.path()));
    workspace->addRecent(a);
    EXPECT_EQ(workspace->recentFiles(), (QList<FilePath>{a, b}));
    EXPECT_EQ(storedRecents(), QList<FilePath>{a});
    workspace->saveLastOpenFile(a);
    workspace->saveLastOpenFile(b);
    EXPECT_EQ(storedLastOpenFile(), a) << "the previous value stays";
}

TEST_F(RecentsTest, FolderIconsAndColoursAreIndependentEntries) {
    int iconSignals = 0;
    QObject::connect(workspace.get(), &WorkspaceManager::folderIconsChanged, [&] { ++iconSignals; });
    workspace->setFolderIcon("star", "/v/a");
    workspace->setFolderIcon("book", "/v/a");  // replaces
    workspace->setFolderIcon("book", "/v/a");  // the same value again: stored, not announced
    workspace->setFolderColor("red", "/v/a");
    workspace->setFolderColor("blue", "/v/b");
    EXPECT_EQ(iconSignals, 2);
    EXPECT_EQ(workspace->folderIcons(), (QMap<QString, QString>{{"/v/a", "book"}}));

    workspace->clearFolderIcon("/v/a");
    workspace->clearFolderColor("/v/none");  // nothing to clear: the unchanged map is stored
    EXPECT_TRUE(workspace->folderIcons().isEmpty());
    const Preferences disk = onDisk();
    EXPECT_EQ(disk.textMap(WorkspaceManager::kFolderIconsKey), (QMap<QString, QString>{}));
    EXPECT_EQ(disk.textMap(WorkspaceManager::kFolderColorsKey),
              (QMap<QString, QString>{{"/v/a", "red"}, {"/v/b", "blue"}}));
}

}  // namespace
}  // namespace ombrel::test
