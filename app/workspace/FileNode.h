// One entry of a location's folder tree: a note file, or a folder holding notes.
#pragma once

#include "app/platform/FilePath.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace ombrel {

struct FileNode {
    QString name;
    FilePath url;
    bool isHidden = false;
    std::optional<QList<FileNode>> children;  // none for a file; never empty for a folder

    // Memberwise, down to the leaves; a file (no children) differs from a folder with an empty list.
    friend bool operator==(const FileNode& a, const FileNode& b);

    // The note files below `folder` and the folders that hold some, at any depth: folders first, then files,
    // each group in case-insensitive name order (names that compare equal keep the listing order). Entries
    // whose names start with "." only when `includeHidden`. Symbolically linked folders are not entered.
    // A folder that cannot be listed gives an empty list; nothing is reported.
    static QList<FileNode> buildTree(const FilePath& folder, bool includeHidden);
    // The same tree after the entries at `changedPaths` (relative to `folder`, "/"-separated; "" for the folder
    // itself) changed, given the tree `before` them: only the folders on the way to a change are listed again,
    // and a changed folder is built afresh; every other subtree is shared with `before`. Equal to a fresh build
    // as long as `changedPaths` names every change since `before` was built.
    static QList<FileNode> updatedTree(const FilePath& folder, const QList<FileNode>& before,
                                       const QSet<QString>& changedPaths, bool includeHidden);
};

}  // namespace ombrel
