#include "app/platform/FilePath.h"

#include <QDir>

namespace ombrel {

FilePath FilePath::fromPath(const QString& path) {
    if (path.isEmpty()) return {};
    return FilePath(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
}

QString FilePath::fileName() const { return path_.mid(path_.lastIndexOf(u'/') + 1); }

}  // namespace ombrel
