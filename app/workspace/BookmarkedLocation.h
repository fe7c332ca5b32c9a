// A folder in the sidebar: a vault root with its bookmark and folder tree.
#pragma once

#include "app/platform/FilePath.h"
#include "app/workspace/FileNode.h"

#include <QByteArray>
#include <QList>
#include <QUuid>

namespace ombrel {

struct BookmarkedLocation {
    QUuid id;
    FilePath url;
    QByteArray bookmarkData;
    QList<FileNode> fileTree;
    bool isAccessible = true;
};

}  // namespace ombrel
