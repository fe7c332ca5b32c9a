#include "app/workspace/FileNode.h"

#include "app/platform/CoreConversions.h"
#include "app/workspace/NoteText.h"
#include "core/sys/FolderWalker.h"

#include <QCollator>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <vector>

namespace ombrel {
namespace {

// One fixed locale, so the order is the same on every desktop and in CI. One per thread: trees are built in
// the background, and a collator is not safe to share between threads.
const QCollator& nameCollator() {
    thread_local const QCollator collator = [] {
        QCollator c{QLocale(QLocale::English, QLocale::UnitedStates)};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

void sortByName(QList<FileNode>& nodes) {
    const QCollator& collator = nameCollator();
    std::stable_sort(nodes.begin(), nodes.end(),
                     [&](const FileNode& a, const FileNode& b) { return collator.compare(a.name, b.name) < 0; });
}

// The changed paths below one folder, as a tree of path components.
struct ChangeNode {
    bool itself = false;  // this entry was named by a change
    QHash<QString, ChangeNode> children;
};

// The tree below `folder` (`nativeFolder` in the system's encoding). `subtree(name, url, native)` gives the
// children of each real subfolder; a subfolder for which it gives none is left out.
template <typename Subtree>
QList<FileNode> listTree(const FilePath& folder, const QByteArray& nativeFolder, bool includeHidden,
                         const Subtree& subtree) {
    std::vector<sys::FolderEntry> entries;
    sys::listFolder(toStdString(nativeFolder), entries);
    QList<FileNode> folders;
    QList<FileNode> files;
    for (const sys::FolderEntry& entry : entries) {
        const bool hidden = sys::isHiddenName(entry.name);
        if (hidden && !includeHidden) continue;
        const QString name = fromNativePath(entry.name);
        const FilePath url = FilePath::fromPath(folder.path() + u'/' + name);
        // A link to a folder is not entered: links could lead back up the tree.
        if (entry.type == sys::EntryType::folder) {
            std::optional<QList<FileNode>> children =
                subtree(name, url, nativeFolder + '/' + toQByteArray(entry.name));
            if (children && !children->isEmpty()) folders.append(FileNode{name, url, hidden, std::move(children)});
        } else if (isNoteFileName(name)) {
            files.append(FileNode{name, url, hidden, std::nullopt});
        }
    }
    sortByName(folders);
    sortByName(files);
    folders.append(std::move(files));
    return folders;
}

QList<FileNode> buildFolder(const FilePath& folder, const QByteArray& nativeFolder, bool includeHidden) {
    return listTree(folder, nativeFolder, includeHidden,
                    [&](const QString&, const FilePath& url, const QByteArray& native) -> std::optional<QList<FileNode>> {
                        return buildFolder(url, native, includeHidden);
                    });
}

// The folder's tree after the changes in `change`, given its tree `before` them. A folder named by a change is
// built afresh; a folder with changes below it is listed again; any other subfolder keeps its subtree from
// `before` (one that held no notes there still holds none).
QList<FileNode> updateFolder(const FilePath& folder, const QByteArray& nativeFolder, const QList<FileNode>& before,
                             const ChangeNode& change, bool includeHidden) {
    QHash<QString, const FileNode*> oldFolders;
    for (const FileNode& node : before) {
        if (node.children) oldFolders.insert(node.name, &node);
    }
    return listTree(
        folder, nativeFolder, includeHidden,
        [&](const QString& name, const FilePath& url, const QByteArray& native) -> std::optional<QList<FileNode>> {
            const FileNode* old = oldFolders.value(name);
            const auto changed = change.children.constFind(name);
            if (changed == change.children.constEnd()) {
                if (old) return old->children;
                return std::nullopt;
            }
            if (changed->itself) return buildFolder(url, native, includeHidden);
            return updateFolder(url, native, old ? *old->children : QList<FileNode>(), *changed, includeHidden);
        });
}

}  // namespace

bool operator==(const FileNode& a, const FileNode& b) {
    return a.name == b.name && a.url == b.url && a.isHidden == b.isHidden && a.children == b.children;
}

QList<FileNode> FileNode::buildTree(const FilePath& folder, bool includeHidden) {
    return buildFolder(folder, QFile::encodeName(folder.path()), includeHidden);
}

QList<FileNode> FileNode::updatedTree(const FilePath& folder, const QList<FileNode>& before,
                                      const QSet<QString>& changedPaths, bool includeHidden) {
    ChangeNode root;
    for (const QString& path : changedPaths) {
        const QStringList components = path.split(u'/', Qt::SkipEmptyParts);
        if (components.isEmpty()) return buildTree(folder, includeHidden);  // the root itself
        // A hidden entry and everything below it stays out of a tree without hidden entries.
        if (!includeHidden && std::any_of(components.begin(), components.end(),
                                          [](const QString& c) { return c.startsWith(u'.'); })) {
            continue;
        }
        ChangeNode* node = &root;
        for (const QString& component : components) node = &node->children[component];
        node->itself = true;
    }
    if (root.children.isEmpty()) return before;
    return updateFolder(folder, QFile::encodeName(folder.path()), before, root, includeHidden);
}

}  // namespace ombrel
