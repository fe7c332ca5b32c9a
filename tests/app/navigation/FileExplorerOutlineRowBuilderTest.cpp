// The sidebar's rows built from plain lists, without a workspace or a view: what each section lists, one row
// object per thing across builds, the trees a build walks again, and the tree hash of the change test.
#include "app/navigation/FileExplorerOutlineRowBuilder.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace ombrel::test {
namespace {

using namespace FileExplorerOutlineView;

FileNode note(const QString& path, bool hidden = false) {
    return FileNode{QFileInfo(path).fileName(), FilePath::fromPath(path), hidden, std::nullopt};
}
FileNode folder(const QString& path, QList<FileNode> children) {
    return FileNode{QFileInfo(path).fileName(), FilePath::fromPath(path), false, std::move(children)};
}
BookmarkedLocation location(const QUuid& id, const QString& root, QList<FileNode> tree) {
    BookmarkedLocation location;
    location.id = id;
    location.url = FilePath::fromPath(root);
    location.fileTree = std::move(tree);
    return location;
}
OpenDocument document(const QUuid& id, const std::optional<QString>& path) {
    OpenDocument open;
    open.id = id;
    if (path) open.fileURL = FilePath::fromPath(*path);
    return open;
}

// The builder with the model it publishes to, as the coordinator holds them.
struct Rows {
    SidebarOutlineModel model{[](const FilePath&) { return QStringLiteral("folder"); }};
    RowBuilder builder{model};
    QList<BookmarkedLocation> locations;
    QList<OpenDocument> openDocuments;
    QList<FilePath> recentFiles;
    QList<TagCount> tags;

    // Builds and publishes; the number of row lists the build handed over.
    size_t build() {
        SidebarOutlineModel::Snapshot snapshot = builder.build({locations, openDocuments, recentFiles, tags});
        const size_t lists = snapshot.size();
        model.publish(std::move(snapshot));
        builder.published();
        return lists;
    }
    QStringList texts(const QModelIndex& parent = {}) const {
        QStringList texts;
        for (int row = 0; row < model.rowCount(parent); ++row) texts << model.index(row, 0, parent).data().toString();
        return texts;
    }
    QModelIndex section(Section s) const { return model.indexOf(builder.sectionItem(s)); }
    const OutlineItem* node(const QString& path) const { return builder.nodeRow(locations.at(0).id, path); }
};

const QUuid kLocation = QUuid::createUuid();
const QString kRoot = QStringLiteral("/vault");

QList<FileNode> sampleTree() {
    return {folder(kRoot + "/sub", {note(kRoot + "/sub/b.md")}), note(kRoot + "/a.md")};
}

TEST(SidebarRowBuilder, SectionsListTreesTagsOpenDocumentsThenUnopenedRecents) {
    Rows rows;
    rows.locations = {location(kLocation, kRoot, sampleTree())};
    const QUuid untitled = QUuid::createUuid();
    rows.openDocuments = {document(QUuid::createUuid(), kRoot + "/a.md"), document(untitled, std::nullopt)};
    rows.recentFiles = {FilePath::fromPath(kRoot + "/sub/b.md"), FilePath::fromPath(kRoot + "/a.md"),
                        FilePath::fromPath(kRoot + "/gone.md")};
    rows.build();
    EXPECT_EQ(rows.texts(), (QStringList{"LOCATIONS", "RECENTS"})) << "no TAGS without a tag";
    EXPECT_EQ(rows.texts(rows.section(Section::locations)), QStringList{"vault"});
    const QModelIndex vault = rows.model.index(0, 0, rows.section(Section::locations));
    EXPECT_EQ(rows.texts(vault), (QStringList{"sub", "a.md"}));
    EXPECT_EQ(rows.texts(rows.model.index(0, 0, vault)), QStringList{"b.md"});
    // An open note is listed once, as an open document.
    EXPECT_EQ(rows.texts(rows.section(Section::recents)), (QStringList{"a.md", "Untitled", "b.md", "gone.md"}));
    EXPECT_EQ(RowBuilder::visibleRecentFiles(rows.openDocuments, rows.recentFiles),
              (QList<FilePath>{FilePath::fromPath(kRoot + "/sub/b.md"), FilePath::fromPath(kRoot + "/gone.md")}));

    rows.tags = {{"beta", 1}, {"work", 2}};
    rows.build();
    EXPECT_EQ(rows.texts(), (QStringList{"LOCATIONS", "TAGS", "RECENTS"}));
    EXPECT_EQ(rows.texts(rows.section(Section::tags)), (QStringList{"beta", "work"}));
    rows.tags.clear();
    rows.build();
    EXPECT_EQ(rows.texts(), (QStringList{"LOCATIONS", "RECENTS"}));
}

TEST(SidebarRowBuilder, OneThingKeepsOneRowAcrossBuildsWithItsLatestValue) {
    Rows rows;
    rows.locations = {location(kLocation, kRoot, sampleTree())};
    const QUuid doc = QUuid::createUuid();
    rows.openDocuments = {document(doc, std::nullopt)};
    rows.recentFiles = {FilePath::fromPath(kRoot + "/a.md")};
    rows.tags = {{"work", 1}};
    rows.build();
    const OutlineItem* vault = rows.builder.locationRow(kLocation);
    const OutlineItem* sub = rows.node(kRoot + "/sub");
    const OutlineItem* a = rows.node(kRoot + "/a.md");
    const OutlineItem* tag = rows.builder.tagRow("work");
    const OutlineItem* open = rows.builder.openDocumentRow(doc);
    const OutlineItem* recent = rows.builder.recentRow(kRoot + "/a.md");
    for (const OutlineItem* row : {vault, sub, a, tag, open, recent}) ASSERT_TRUE(row && rows.model.isShown(row));

    // A fresh copy of every list (nothing shared), a tag's count moved, the document saved to a file, a note hidden.
    rows.locations = {location(kLocation, kRoot,
                               {folder(kRoot + "/sub", {note(kRoot + "/sub/b.md")}), note(kRoot + "/a.md", true)})};
    rows.tags = {{"work", 5}};
    rows.openDocuments = {document(doc, kRoot + "/saved.md")};
    rows.build();
    EXPECT_EQ(rows.builder.locationRow(kLocation), vault);
    EXPECT_EQ(rows.node(kRoot + "/sub"), sub);
    EXPECT_EQ(rows.node(kRoot + "/a.md"), a);
    EXPECT_TRUE(a->as<FileNodeRow>()->isHidden);
    EXPECT_EQ(rows.builder.tagRow("work"), tag);
    EXPECT_EQ(tag->as<TagEntryRow>()->count, 5);
    EXPECT_EQ(rows.builder.openDocumentRow(doc), open);
    EXPECT_EQ(open->as<OpenDocumentRow>()->fileURL, FilePath::fromPath(kRoot + "/saved.md"));
    EXPECT_EQ(rows.builder.recentRow(kRoot + "/a.md"), recent);

    // A renamed note is another thing: a new row; the old one is no longer shown.
    rows.locations[0].fileTree = {folder(kRoot + "/sub", {note(kRoot + "/sub/b.md")}), note(kRoot + "/c.md")};
    rows.build();
    EXPECT_FALSE(rows.model.isShown(a));
    EXPECT_TRUE(rows.model.isShown(rows.node(kRoot + "/c.md")));

    // Clear Recents: the two caches start afresh, and the rows they held are no longer shown.
    rows.builder.forgetRecents();
    EXPECT_EQ(rows.builder.openDocumentRow(doc), nullptr);
    EXPECT_EQ(rows.builder.recentRow(kRoot + "/a.md"), nullptr);
    rows.build();
    EXPECT_NE(rows.builder.openDocumentRow(doc), nullptr);
    EXPECT_TRUE(rows.model.isShown(rows.builder.openDocumentRow(doc)));
    EXPECT_EQ(rows.texts(rows.section(Section::recents)), (QStringList{"saved.md", "a.md"}));
}

TEST(SidebarRowBuilder, ABuildWalksOnlyTheListsThatChanged) {
    Rows rows;
    const QList<FileNode> deep = {folder(kRoot + "/p/q", {note(kRoot + "/p/q/deep.md")})};
    const QList<FileNode> side = {note(kRoot + "/r/x.md")};
    rows.locations = {location(kLocation, kRoot, {folder(kRoot + "/p", deep), folder(kRoot + "/r", side)})};
    // Root, LOCATIONS, RECENTS, and the location with p, p/q and r.
    EXPECT_EQ(rows.build(), 7u);
    EXPECT_EQ(rows.build(), 3u) << "the same tree: no list of it is walked again";

    // A note added under r, the way the workspace updates a tree: p's subtree is the same list as before.
    QList<FileNode> tree = rows.locations[0].fileTree;
    tree[1] = folder(kRoot + "/r", {note(kRoot + "/r/x.md"), note(kRoot + "/r/y.md")});
    rows.locations[0].fileTree = tree;
    EXPECT_EQ(rows.build(), 5u) << "root, LOCATIONS, RECENTS, the location's list and r's";
    EXPECT_EQ(rows.texts(rows.model.indexOf(rows.node(kRoot + "/r"))), (QStringList{"x.md", "y.md"}));
    EXPECT_EQ(rows.texts(rows.model.indexOf(rows.node(kRoot + "/p/q"))), QStringList{"deep.md"});

    // A folder that became a note takes its children away with it.
    tree[0] = note(kRoot + "/p");
    rows.locations[0].fileTree = tree;
    rows.build();
    const OutlineItem* p = rows.node(kRoot + "/p");
    EXPECT_TRUE(p->isNote());
    EXPECT_TRUE(p->children().empty());
    EXPECT_FALSE(rows.model.isShown(rows.node(kRoot + "/p/q")));
    EXPECT_EQ(rows.model.rowCount(rows.model.indexOf(p)), 0);
}

TEST(SidebarRowBuilder, TheTreeHashSeesEveryChangeAndReusesUnchangedFolders) {
    const QList<FileNode> base = sampleTree();
    const size_t baseHash = RowBuilder::treeHash(base);
    EXPECT_EQ(RowBuilder::treeHash(sampleTree()), baseHash) << "equal trees, nothing shared";
    const std::vector<std::pair<const char*, QList<FileNode>>> changes = {
        {"a note renamed", {folder(kRoot + "/sub", {note(kRoot + "/sub/b.md")}), note(kRoot + "/z.md")}},
        {"a note hidden", {folder(kRoot + "/sub", {note(kRoot + "/sub/b.md")}), note(kRoot + "/a.md", true)}},
        {"a note added deep down", {folder(kRoot + "/sub", {note(kRoot + "/sub/b.md"), note(kRoot + "/sub/c.md")}),
                                    note(kRoot + "/a.md")}},
        {"a note moved up", {folder(kRoot + "/sub", {}), note(kRoot + "/a.md"), note(kRoot + "/b.md")}},
        {"a folder become a note", {note(kRoot + "/sub"), note(kRoot + "/a.md")}},
        {"the order of two rows", {note(kRoot + "/a.md"), folder(kRoot + "/sub", {note(kRoot + "/sub/b.md")})}},
        {"everything gone", {}},
    };
    for (const auto& [what, tree] : changes) EXPECT_NE(RowBuilder::treeHash(tree), baseHash) << what;

    // The locations' hash, kept from build to build, equals a fresh one after each change.
    Rows rows;
    const QUuid other = QUuid::createUuid();
    rows.locations = {location(kLocation, kRoot, base),
                      location(other, "/other", {note("/other/o.md")})};
    auto fresh = [&] {
        size_t combined = 0;
        for (const BookmarkedLocation& location : rows.locations) combined ^= RowBuilder::treeHash(location.fileTree);
        return combined;
    };
    EXPECT_EQ(rows.builder.locationTreeHash(rows.locations), fresh());
    for (const auto& [what, tree] : changes) {
        rows.locations[0].fileTree = tree;
        EXPECT_EQ(rows.builder.locationTreeHash(rows.locations), fresh()) << what;
    }
    rows.locations.removeLast();
    EXPECT_EQ(rows.builder.locationTreeHash(rows.locations), fresh()) << "a location removed";
}

}  // namespace
}  // namespace ombrel::test
