#include "app/workspace/FileNode.h"

#include "app/platform/FolderEntries.h"
#include "app/workspace/NoteText.h"

#include <QCollator>
#include <QFile>

#include <algorithm>
#include <vector>

namespace ombrel {
namespace {

// One fixed locale, so the order is the same on every desktop and in CI. One per thread: trees are also built
// in the background, and a collator is not safe to share between threads.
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

struct ListedEntry {
    QByteArray nativeName;
    bool isRealFolder = false;  // a folder, not a link to one
};

// The folder's entries in the order the system lists them, without "." and ".."; dot-names only when
// `includeHidden`. Empty when the folder cannot be listed.
std::vector<ListedEntry> listFolder(const QByteArray& nativeFolder, bool includeHidden) {
    std::vector<ListedEntry> entries;
    forEachFolderEntry(nativeFolder.constData(), [&](const char* name, bool isRealFolder) {
        if (name[0] != '.' || includeHidden) entries.push_back(ListedEntry{QByteArray(name), isRealFolder});
        return true;
    });
    return entries;
}

// The tree below `folder`, whose path in the system's encoding is `nativeFolder`.
QList<FileNode> buildFolder(const FilePath& folder, const QByteArray& nativeFolder, bool includeHidden) {
    QList<FileNode> folders;
    QList<FileNode> files;
    for (const ListedEntry& entry : listFolder(nativeFolder, includeHidden)) {
        const QString name = QFile::decodeName(entry.nativeName);
        const FilePath url = FilePath::fromPath(folder.path() + u'/' + name);
        const bool hidden = name.startsWith(u'.');
        // A link to a folder is not entered: links could lead back up the tree.
        if (entry.isRealFolder) {
            QList<FileNode> children = buildFolder(url, nativeFolder + '/' + entry.nativeName, includeHidden);
            if (!children.isEmpty()) folders.append(FileNode{name, url, hidden, std::move(children)});
        } else if (isNoteFileName(name)) {
            files.append(FileNode{name, url, hidden, std::nullopt});
        }
    }
    sortByName(folders);
    sortByName(files);
    folders.append(std::move(files));
    return folders;
}

}  // namespace

bool operator==(const FileNode& a, const FileNode& b) {
    return a.name == b.name && a.url == b.url && a.isHidden == b.isHidden && a.children == b.children;
}

QList<FileNode> FileNode::buildTree(const FilePath& folder, bool includeHidden) {
    return buildFolder(folder, QFile::encodeName(folder.path()), includeHidden);
}

}  // namespace ombrel
