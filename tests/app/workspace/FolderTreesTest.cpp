// Folder trees after a batch of changes: the incremental update, fed the paths the real folder watch reports,
// gives exactly the tree a fresh build gives; and the background builds of one location keep their order.
#include "app/platform/InotifyFolderWatcher.h"
#include "app/platform/BackgroundWork.h"
#include "app/workspace/FolderTrees.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace ombrel {
namespace {

namespace fs = std::filesystem;

// The tree flattened depth-first, folders as "path/", with the hidden mark.
QStringList flattened(const QList<FileNode>& nodes, const QString& prefix = QString()) {
    // A folder with nothing in it still has its children set, just as an empty list, so it yields
    // a line such as "empty/"; a file has no children and ends without the slash.
    QStringList out;
    for (const FileNode& node : nodes) {
        const QString shown = prefix + node.name + (node.children ? "/" : "") + (node.isHidden ? " (hidden)" : "");
        out << shown;
        // The prefix handed down carries no hidden mark, so an entry below .archive reads
        // ".archive/old.md", with a mark only if that node itself is hidden.
        if (node.children) out << flattened(*node.children, prefix + node.name + "/");
    }
    return out;
}

// Runs a real watcher over two folders: the vault at root, which a test fills and watches itself,
// and a witness folder watched from the constructor on. Batches are told apart by id: those for
// the witness are only counted, the others are kept for changesAfter.
class FolderTreesTest : public ::testing::Test {
protected:
    // root is built from home.path(), which works because home is declared before it and members
    // are initialised in that order.
    FolderTreesTest() : root(QString::fromStdString(home.path()) + "/vault") {
        QObject::connect(&watcher, &FolderWatcher::batchReady, &watcher,
                         [this](const QUuid& id, const FolderChanges& changes) {
                             if (id == witnessId) ++witnessBatches;
                             else batches << changes;
                         });
        QDir().mkpath(witness());
        watcher.watch(witnessId, FilePath::fromPath(witness()));
    }

    // Makes missing parent folders first, so a case can name a deep path outright. A failed ASSERT
    // returns from this helper only; the test that called it goes on.
    void write(const QString& relative) const {
        const QString path = root + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# note\n");
    }
    FilePath rootPath() const { return FilePath::fromPath(root); }
    std::string at(const QString& relative) const { return (root + "/" + relative).toStdString(); }

    QString witness() const { return QString::fromStdString(home.path()) + "/witness"; }

    // Everything the watch reported for `change`, once its batches have come: a change to a witness location
    // after it opens a window that closes after every window the change opened.
    FolderChanges changesAfter(const std::function<void()>& change) {
        // Batches left from an earlier change must go first, or the wait below would end at once
        // and their paths would be merged into this result.
        batches.clear();
        change();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !batches.isEmpty(); }, 5000));
        // The count is taken before the witness is touched, so the second wait can end only on a
        // witness batch that arrives after this point.
        const int before = witnessBatches;
        // Append lets every call change the file again, whether or not an earlier call already
        // made it.
        QFile file(witness() + "/w.md");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write("x");
        file.close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return witnessBatches > before; }, 5000));
        FolderChanges all;
        for (const FolderChanges& batch : batches) all.merge(batch);
        return all;
    }

    // Keep this first: root reads it during construction, and being destroyed last it outlives the
    // watcher.
    test::ScopedAppHome home;
    QString root;
    InotifyFolderWatcher watcher{[](const QString&) {}};
    QList<FolderChanges> batches;
    const QUuid witnessId = QUuid::createUuid();
    int witnessBatches = 0;
};

class TreeAfterABatch : public FolderTreesTest, public ::testing::WithParamInterface<bool> {};

// The cases are steps of one story, not independent: each starts from the folder and the tree the
// one before left. The link to a note points at a/new.md from the first case, and the removed
// folder Renamed exists only because "fresh" was renamed, so their order matters.
TEST_P(TreeAfterABatch, EqualsAFreshBuild) {
    const bool includeHidden = GetParam();
    struct Case {
        QString what;
        std::function<void()> change;
    };
    // Lies beside the vault, not in it, so its note can come into view only through the symbolic
    // link.
    const QString outside = QString::fromStdString(home.path()) + "/outside";
    const std::vector<Case> cases = {
        {"create a note", [&] { write("a/new.md"); }},
        {"delete a note", [&] { QFile::remove(root + "/a/one.md"); }},
        {"rename a note", [&] { QFile::rename(root + "/a/two.md", root + "/a/Zwei.md"); }},
        {"move a note between folders", [&] { QFile::rename(root + "/b/three.md", root + "/a/three.md"); }},
        {"the last note of a folder leaves it", [&] { QFile::remove(root + "/b/deep/four.md"); }},
        {"a new folder with notes", [&] {
             write("fresh/one.md");
             write("fresh/inner/two.md");
             write("fresh/inner/picture.png");
         }},
        {"a note deep in folders that held none", [&] { write("empty/x/y/found.md"); }},
        {"a hidden note and a hidden folder", [&] {
             write(".secret.md");
             write(".archive/old.md");
         }},
        {"a symbolic link to a folder", [&] { fs::create_directory_symlink(outside.toStdString(), at("linked")); }},
        {"a symbolic link to a note", [&] { fs::create_symlink(at("a/new.md"), at("alias.md")); }},
        {"rename a folder", [&] { QDir().rename(root + "/fresh", root + "/Renamed"); }},
        {"remove a folder with its notes", [&] { QDir(root + "/Renamed").removeRecursively(); }},
        {"a file that is no note", [&] { write("a/notes.txt.bak"); }},
    };
    // The starting files are on disk before the watch begins, so they belong to no case's batch.
    write("a/one.md");
    write("a/two.md");
    write("b/three.md");
    write("b/deep/four.md");
    write("top.md");
    QDir().mkpath(root + "/empty");
    QDir().mkpath(outside + "/inside");
    write("../outside/inside/linked-note.md");
    const QUuid id = QUuid::createUuid();
    watcher.watch(id, rootPath());
    // The only fresh build that is carried forward; from here on the tree is the product of
    // updates alone.
    QList<FileNode> tree = FileNode::buildTree(rootPath(), includeHidden);

    for (const Case& c : cases) {
        const FolderChanges changes = changesAfter(c.change);
        // The subject here is an update from single paths, so a batch marked as everything ends
        // the test.
        ASSERT_FALSE(changes.everything) << c.what.toStdString();
        // The result replaces the tree, so a mistake in one update also shows in the comparisons
        // of later cases.
        tree = FileNode::updatedTree(rootPath(), tree, changes.paths, includeHidden);
        // The flattened lists make a failure readable by naming the entries; the comparison after
        // it uses the nodes' own equality.
        EXPECT_EQ(flattened(tree), flattened(FileNode::buildTree(rootPath(), includeHidden))) << c.what.toStdString();
        EXPECT_EQ(tree, FileNode::buildTree(rootPath(), includeHidden)) << c.what.toStdString();
    }
}

// Bool() runs the test with false and true, giving names that end in /LeftOut and /Included.
INSTANTIATE_TEST_SUITE_P(HiddenEntries, TreeAfterABatch, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Included" : "LeftOut"; });

TEST_F(FolderTreesTest, UnchangedSubtreesAreSharedAndTheRootChangingRebuildsAll) {
    write("a/one.md");
    write("b/two.md");
    const QList<FileNode> before = FileNode::buildTree(rootPath(), false);
    write("a/three.md");
    const QList<FileNode> after = FileNode::updatedTree(rootPath(), before, {"a/three.md"}, false);
    ASSERT_EQ(after.size(), 2);
    // QList shares its data between copies until one is written to, so equal begin pointers mean
    // b's list was taken over and not built again. constBegin is used because it never detaches.
    EXPECT_EQ(after[1].children->constBegin(), before[1].children->constBegin()) << "b's subtree is the same data";
    EXPECT_EQ(flattened(after), (QStringList{"a/", "a/one.md", "a/three.md", "b/", "b/two.md"}));

    QDir(root + "/b").removeRecursively();
    // The empty path stands for the root itself: nothing names b, yet its removal is found.
    EXPECT_EQ(flattened(FileNode::updatedTree(rootPath(), after, {""}, false)),
              (QStringList{"a/", "a/one.md", "a/three.md"}));
    // The tree in "after" still lists b, which is gone from disk. Getting back the very same data
    // shows that the root was not listed again.
    EXPECT_EQ(FileNode::updatedTree(rootPath(), after, {".hidden/x.md"}, false).constBegin(), after.constBegin())
        << "a change only below a hidden folder leaves a tree without hidden entries as it is";
}

TEST_F(FolderTreesTest, BuildsOfOneLocationComeInOrderAndAFullBuildSupersedes) {
    write("a.md");
    BackgroundWork background;
    FolderTrees trees(background);
    QList<QList<FileNode>> built;
    QObject::connect(&trees, &FolderTrees::treeBuilt, &trees,
                     [&](const QUuid&, const QList<FileNode>& tree) { built << tree; });
    const QUuid id = QUuid::createUuid();

    trees.build(id, rootPath(), false);
    // While the build runs, two batches come; they wait and are applied together, from the built tree.
    write("b.md");
    FolderChanges first;
    first.add("b.md");
    // The tree passed in is empty on purpose: a.md can appear in the last result only if the
    // waiting update starts from the tree just built.
    trees.update(id, rootPath(), {}, first, false);
    write("c.md");
    FolderChanges second;
    second.add("c.md");
    trees.update(id, rootPath(), {}, second, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !trees.isBuilding(id); }, 5000));
    // One tree from the build and one from both updates together; three would mean each batch was
    // applied alone. The first tree is not compared, as it may or may not have seen b.md already.
    ASSERT_EQ(built.size(), 2);
    EXPECT_EQ(flattened(built.last()), (QStringList{"a.md", "b.md", "c.md"}));

    // A full build supersedes an update still running; a forgotten location gets nothing more.
    built.clear();
    FolderChanges third;
    third.add("d.md");
    write("d.md");
    trees.update(id, rootPath(), FileNode::buildTree(rootPath(), false), third, false);
    write(".e.md");
    trees.build(id, rootPath(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !trees.isBuilding(id); }, 5000));
    // The update's own tree must not arrive, so the single result is the full build's, which alone
    // includes hidden entries.
    ASSERT_EQ(built.size(), 1);
    EXPECT_EQ(flattened(built.last()), (QStringList{".e.md (hidden)", "a.md", "b.md", "c.md", "d.md"}));

    trees.build(id, rootPath(), false);
    trees.forget(id);
    EXPECT_FALSE(trees.isBuilding(id));
    // Order matters: first the worker finishes, then the events it may have posted are delivered.
    // Only after both does an unchanged count prove that the forgotten build was dropped.
    background.waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(built.size(), 1);
}

}  // namespace
}  // namespace ombrel
