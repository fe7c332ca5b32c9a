#include "app/workspace/FileNode.h"

#include "app/workspace/NoteText.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace ombrel {
namespace {

// One fixed locale, so the order is the same on every desktop and in CI.
const QCollator& nameCollator() {
    static const QCollator collator = [] {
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

}  // namespace

bool operator==(const FileNode& a, const FileNode& b) {
    return a.name == b.name && a.url == b.url && a.isHidden == b.isHidden && a.children == b.children;
}

QList<FileNode> FileNode::buildTree(const FilePath& folder, bool includeHidden) {
    // System keeps dangling links, which a listing reports like any other entry.
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
    if (includeHidden) filters |= QDir::Hidden;
    const QFileInfoList entries = QDir(folder.path()).entryInfoList(filters, QDir::Unsorted);

    QList<FileNode> folders;
    QList<FileNode> files;
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        const FilePath url = FilePath::fromPath(folder.path() + u'/' + name);
        const bool hidden = name.startsWith(u'.');
        // A link to a folder is not entered: links could lead back up the tree.
        if (entry.isDir() && !entry.isSymLink()) {
            QList<FileNode> children = buildTree(url, includeHidden);
            if (!children.isEmpty()) folders.append(FileNode{name, url, hidden, std::move(children)});
        } else if (isNoteFileName(name)) {
            files.append(FileNode{name, url, hidden, std::nullopt});
        }
    }
    sortByName(folders);
    sortByName(files);
    return folders + files;
}

}  // namespace ombrel
