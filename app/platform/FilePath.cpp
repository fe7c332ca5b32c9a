#include "app/platform/FilePath.h"

#include "app/platform/CoreConversions.h"
#include "core/sys/PathUtil.h"

#include <QDir>

namespace ombrel {

FilePath FilePath::fromPath(const QString& path) {
    if (path.isEmpty()) return {};
    // An absolute path needs no working folder, which costs a system call to ask for (once per note of a vault).
    if (QDir::isAbsolutePath(path)) return FilePath(QDir::cleanPath(path));
    return FilePath(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
}

QString FilePath::fileName() const { return path_.mid(path_.lastIndexOf(u'/') + 1); }

bool FilePath::isAtOrBelow(const FilePath& folder) const {
    return sys::isInsideRoot(toNativePath(path_), toNativePath(folder.path_));
}

QString FilePath::withoutExtension(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > slash + 1 ? path.left(dot) : path;
}

}  // namespace ombrel
