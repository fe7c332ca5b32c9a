// Recent files, the last open file, and folder icons and colours, with what reaches the preferences file.
#include "tests/app/workspace/WorkspaceFixture.h"

#include <QFile>

namespace ombrel::test {
namespace {

// Each test changes state through the workspace, then compares what its objects answer with what a
// separate reader gets from the preferences file, so a change that stays in memory fails.
class RecentsTest : public WorkspaceTest {
protected:
    // What another reader of the preferences file sees right now.
    Preferences onDisk() const { return Preferences(Preferences::defaultFilePath()); }
    // Gives the stored paths in their stored order, which lets the tests check order as well as
    // content. Each bookmark is resolved with value(), so the list has to hold only files that
    // still resolve.
    QList<FilePath> storedRecents() const {
        QList<FilePath> files;
        InodeBookmarkCodec codec;
        const auto stored = onDisk().bytesList(RecentFiles::kRecentBookmarksKey);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this method
        // returns a list; the fallback below then lets a missing key end as an empty list.
        EXPECT_TRUE(stored);
        for (const QByteArray& bookmark : stored.value_or(QList<QByteArray>{})) {
            files << codec.resolveBookmark(bookmark).value().path;
        }
        return files;
    }
    // An empty result means that no bytes were read under the key, not that the bookmark failed to
    // resolve.
    std::optional<FilePath> storedLastOpenFile() const {
        const auto bytes = onDisk().bytes(RecentFiles::kLastOpenFileKey);
        if (!bytes) return std::nullopt;
        return InodeBookmarkCodec().resolveBookmark(*bytes).value().path;
    }
};

TEST_F(RecentsTest, TheFiveNewestFilesAreKeptNewestFirst) {
    QList<FilePath> files;
    // Names count from 1 and indexes from 0: files[0] is n1.md and files[5] is n6.md, so n1.md is
    // the one that drops out.
    for (int i = 1; i <= 6; ++i) files << writeNote(QString("n%1.md").arg(i), "x");
    for (const FilePath& file : files) ASSERT_TRUE(workspace->documentTabs().openFile(file));
    const QList<FilePath> newestFive{files[5], files[4], files[3], files[2], files[1]};
    EXPECT_EQ(workspace->recents().recentFiles(), newestFive);
    EXPECT_EQ(storedRecents(), newestFive);
    EXPECT_EQ(storedLastOpenFile(), files[5]);

    ASSERT_TRUE(workspace->documentTabs().openFile(files[2]));  // reopening moves it to the front, once
    // From n6, n5, n4, n3, n2 the order becomes n3, n6, n5, n4, n2: still five entries, with no
    // second n3.
    EXPECT_EQ(workspace->recents().recentFiles(),
              (QList<FilePath>{files[2], files[5], files[4], files[3], files[1]}));
    EXPECT_EQ(storedRecents(), workspace->recents().recentFiles());
}

TEST_F(RecentsTest, ClosingTheLastTabKeepsTheLastOpenFile) {
    const FilePath a = writeNote("a.md", "A");
    ASSERT_TRUE(workspace->documentTabs().openFile(a));
    ASSERT_TRUE(workspace->documentTabs().closeDocument(tab(0).id));
    EXPECT_EQ(storedLastOpenFile(), a);
    EXPECT_EQ(workspace->recents().recentFiles(), QList<FilePath>{a});
}

TEST_F(RecentsTest, ClearRecentsEmptiesTheListAndForgetsTheLastFile) {
    ASSERT_TRUE(workspace->documentTabs().openFile(writeNote("a.md", "A")));
    workspace->recents().clearRecents();
    EXPECT_TRUE(workspace->recents().recentFiles().isEmpty());
    const Preferences disk = onDisk();
    // The two keys end differently: the list stays present but empty, while the last open file's
    // key is removed.
    EXPECT_TRUE(disk.contains(RecentFiles::kRecentBookmarksKey));
    EXPECT_EQ(disk.bytesList(RecentFiles::kRecentBookmarksKey), QList<QByteArray>{});
    EXPECT_FALSE(disk.contains(RecentFiles::kLastOpenFileKey));
}

TEST_F(RecentsTest, FilesThatCannotBeBookmarkedStayListedButUnstored) {
    const FilePath a = writeNote("a.md", "A");
    const FilePath b = writeNote("b.md", "B");
    ASSERT_TRUE(workspace->documentTabs().openFile(a));
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(b));
    // Removed only after both were opened, so b is already listed when its bookmark can no longer
    // be made.
    ASSERT_TRUE(QFile::remove(b.path()));
    // Moves a ahead of b and has the list stored again, this time without b.
    workspace->recents().addRecent(a);
    EXPECT_EQ(workspace->recents().recentFiles(), (QList<FilePath>{a, b}));
    EXPECT_EQ(storedRecents(), QList<FilePath>{a});
    // Sets a known value first, so that the save of b below has something to leave in place.
    workspace->recents().saveLastOpenFile(a);
    workspace->recents().saveLastOpenFile(b);
    EXPECT_EQ(storedLastOpenFile(), a) << "the previous value stays";
}

TEST_F(RecentsTest, FolderIconsAndColoursAreIndependentEntries) {
    int iconSignals = 0;
    QObject::connect(&workspace->decorations(), &FolderDecorations::folderIconsChanged,
                     [&] { ++iconSignals; });
    workspace->decorations().setFolderIcon("star", "/v/a");
    workspace->decorations().setFolderIcon("book", "/v/a");  // replaces
    workspace->decorations().setFolderIcon("book", "/v/a");  // the same value again: stored, not announced
    workspace->decorations().setFolderColor("red", "/v/a");
    workspace->decorations().setFolderColor("blue", "/v/b");
    // "star" and the first "book" count one each; the repeated "book" and the two colours add
    // nothing.
    EXPECT_EQ(iconSignals, 2);
    EXPECT_EQ(workspace->decorations().folderIcons(), (QMap<QString, QString>{{"/v/a", "book"}}));

    workspace->decorations().clearFolderIcon("/v/a");
    workspace->decorations().clearFolderColor("/v/none");  // nothing to clear: the unchanged map is stored
    EXPECT_TRUE(workspace->decorations().folderIcons().isEmpty());
    const Preferences disk = onDisk();
    EXPECT_EQ(disk.textMap(FolderDecorations::kFolderIconsKey), (QMap<QString, QString>{}));
    // The red of /v/a outlives the clearing of its icon.
    EXPECT_EQ(disk.textMap(FolderDecorations::kFolderColorsKey),
              (QMap<QString, QString>{{"/v/a", "red"}, {"/v/b", "blue"}}));
}

}  // namespace
}  // namespace ombrel::test
