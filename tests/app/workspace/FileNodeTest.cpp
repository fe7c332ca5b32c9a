/*
 * Creates small folder trees on disk below root and checks the node list that FileNode::buildTree
 * returns for them. Tests in the fixture lay out entries with touch and makeFolder, then call
 * build, which reads the folder afresh, so entries made after a build show only in the next one.
 * The expected results cover filtering, sorting, hidden entries and symbolic links, and names
 * flattens one level of nodes when only their order matters. The last test compares two hand-made
 * nodes without using the disk.
 */
#include "app/workspace/FileNode.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

class FileNodeTest : public ::testing::Test {
protected:
    FileNodeTest() : root(QString::fromStdString(home.path()) + "/vault") { QDir().mkpath(root); }

    // Missing parent folders are created first, so "deep/er/b.md" works on an empty root. A failed
    // open only leaves this helper: ASSERT returns from the function it is in, so the calling test
    // goes on with the failure recorded.
    void touch(const QString& relative) const {
        const QString path = root + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# note\n");
    }
    void makeFolder(const QString& relative) const { QDir().mkpath(root + "/" + relative); }
    FilePath path(const QString& relative) const { return FilePath::fromPath(root + "/" + relative); }
    QList<FileNode> build(bool includeHidden = false) const {
        return FileNode::buildTree(FilePath::fromPath(root), includeHidden);
    }
    static QStringList names(const QList<FileNode>& nodes) {
        QStringList out;
        for (const FileNode& node : nodes) out << node.name;
        return out;
    }

    // Must stay declared before root, because members are initialized in declaration order and
    // root is built from home.path().
    test::ScopedAppHome home;
    QString root;
};

TEST_F(FileNodeTest, ShowsOnlyNoteFilesAndTheFoldersThatHoldThem) {
    touch("a.md");
    touch("sub/b.md");
    touch("img.png");
    makeFolder("empty");
    touch("pictures/photo.png");

    // A folder node carries a child list while a file carries nullopt. The img.png file is no
    // note, and "empty" and "pictures" hold none, so all three are left out.
    const QList<FileNode> expected{
        FileNode{"sub", path("sub"), false, QList<FileNode>{FileNode{"b.md", path("sub/b.md"), false, std::nullopt}}},
        FileNode{"a.md", path("a.md"), false, std::nullopt},
    };
    EXPECT_EQ(build(), expected);
}

TEST_F(FileNodeTest, AFolderWithNoNotesOrNoFolderAtAllGivesAnEmptyTree) {
    makeFolder("empty");
    touch("img.png");
    EXPECT_TRUE(build().isEmpty());
    // Including hidden entries makes no difference when the folder itself does not exist.
    EXPECT_TRUE(FileNode::buildTree(path("missing"), true).isEmpty());
}

TEST_F(FileNodeTest, NoteExtensionsAreComparedWithoutCase) {
    struct Case {
        const char* name;
        bool listed;
    };
    // Only the last suffix counts: "g.md.bak" ends in "bak" and is left out, and "README" has no
    // suffix at all.
    const Case cases[] = {{"Notes.MD", true},  {"list.txt", true},  {"a.markdown", true}, {"b.mdown", true},
                          {"c.mkd", true},     {"d.mkdn", true},    {"e.mdwn", true},     {"f.mdx", true},
                          {"photo.png", false}, {"README", false}, {"g.md.bak", false}};
    for (const Case& c : cases) touch(c.name);
    const QStringList listed = names(build());
    for (const Case& c : cases) EXPECT_EQ(listed.contains(c.name), c.listed) << c.name;
}

TEST_F(FileNodeTest, FoldersComeFirstThenFilesEachByNameWithoutCase) {
    touch("cherry.md");
    touch("z/x.md");
    touch("Banana.md");
    touch("a.md");
    touch("apple.md");
    touch("B/x.md");
    // Folder "z" comes before file "a.md" because folders are sorted apart from files. A
    // case-sensitive comparison would put "Banana.md" ahead of "a.md", and "a.md" precedes
    // "apple.md" because '.' sorts before 'p'.
    EXPECT_EQ(names(build()), (QStringList{"B", "z", "a.md", "apple.md", "Banana.md", "cherry.md"}));
}

TEST_F(FileNodeTest, NamesThatCompareEqualKeepTheListingOrder) {
    touch("note.md");
    touch("NOTE.md");
    touch("Note.md");
    // The three names tie when case is ignored, so a stable sort has to leave them as the
    // directory lists them. They are separate files only on a case-sensitive file system.
    QStringList listingOrder = QDir(root).entryList(QDir::Files, QDir::Unsorted);
    EXPECT_EQ(names(build()), listingOrder);
}

TEST_F(FileNodeTest, HiddenEntriesAppearMarkedOnlyWhenIncluded) {
    touch("visible.md");
    touch(".secret.md");
    touch(".hidden/x.md");
    // Holds no note, so .config stays out of the tree even when hidden entries are included.
    touch(".config/settings.json");

    EXPECT_EQ(names(build(false)), QStringList{"visible.md"});

    const QList<FileNode> withHidden = build(true);
    EXPECT_EQ(names(withHidden), (QStringList{".hidden", ".secret.md", "visible.md"}));
    EXPECT_TRUE(withHidden[0].isHidden);
    EXPECT_TRUE(withHidden[1].isHidden);
    EXPECT_FALSE(withHidden[2].isHidden);
}

TEST_F(FileNodeTest, LinkedFoldersAreNotEnteredButLinkedNotesAreListedEvenDangling) {
    touch("real/a.md");
    ASSERT_TRUE(QFile::link(root + "/real", root + "/loop"));
    // This link points back up to root, so entering linked folders would recurse without end.
    ASSERT_TRUE(QFile::link(root, root + "/real/up"));
    ASSERT_TRUE(QFile::link(root + "/real/a.md", root + "/alias.md"));
    ASSERT_TRUE(QFile::link(root + "/nowhere.md", root + "/dangling.md"));
    EXPECT_EQ(names(build()), (QStringList{"real", "alias.md", "dangling.md"}));
    // Neither "up" nor anything behind it appears among the children of "real".
    EXPECT_EQ(names(*build()[0].children), QStringList{"a.md"});
}

TEST_F(FileNodeTest, TwoBuildsOfAnUnchangedFolderAreEqualAndAChangeShows) {
    touch("a.md");
    touch("deep/er/b.md");
    const QList<FileNode> first = build();
    EXPECT_EQ(first, build());
    // The new note is three levels down, so the inequality below shows that comparison reaches
    // into nested children.
    touch("deep/er/c.md");
    EXPECT_NE(first, build());
}

TEST(FileNodeEquality, AFileDiffersFromAnEmptyFolderOfTheSameName) {
    const FilePath url = FilePath::fromPath("/v/a.md");
    // An absent child list means a file and an empty list means a folder, so the two must not
    // compare equal.
    EXPECT_NE((FileNode{"a.md", url, false, std::nullopt}), (FileNode{"a.md", url, false, QList<FileNode>{}}));
}

}  // namespace
}  // namespace ombrel
