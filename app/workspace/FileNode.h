// One entry of a location's folder tree: a note file, or a folder holding notes.
#pragma once

#include "app/platform/FilePath.h"

#include <QList>
#include <QString>

#include <optional>

namespace ombrel {

struct FileNode {
    QString name;
    FilePath url;
    bool isHidden = false;
    std::optional<QList<FileNode>> children;  // none for a file

    friend bool operator==(const FileNode&, const FileNode&) = default;
};

}  // namespace ombrel
