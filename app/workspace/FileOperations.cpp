// The file operations of the sidebar and the quick switcher. Each takes one step on disk, never replacing an
// existing item, then keeps the tabs, the current file and the recent files pointing at the item. Names come
// from the user and must name one entry of the folder.
#include "app/workspace/FileOperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace ombrel {
namespace {

const QString kArrow = QStringLiteral(" \u2192 ");

// Where `file` is after `item` moved to `target`: the target itself, or the same place below it. None when
// the file is neither the item nor below it.
std::optional<FilePath> followedLocation(const FilePath& file, const FilePath& item, const FilePath& target) {
    if (file == item) return target;
    const QString below = item.path() + u'/';
    if (!file.path().startsWith(below)) return std::nullopt;
    return FilePath::fromPath(target.path() + u'/' + file.path().mid(below.size()));
}

QString noteFileName(const QString& name) {
    return name.endsWith(QStringLiteral(".md")) ? name : name + QStringLiteral(".md");
}

FilePath entryIn(const FilePath& folder, const QString& name) {
    return FilePath::fromPath(folder.path() + u'/' + name);
}

// Anything at the path, a dangling symbolic link included.
bool isOccupied(const FilePath& path) {
    const QFileInfo info(path.path());
    return info.exists() || info.isSymLink();
}

}  // namespace

std::optional<QString> FileOperations::nameProblem(const QString& name) {
    const QString invalid = QStringLiteral("\"%1\" is not a valid name: ").arg(name);
    if (name.isEmpty()) return invalid + QStringLiteral("a name cannot be empty.");
    if (name.contains(u'/')) return invalid + QStringLiteral("a name cannot contain \"/\".");
    if (name.contains(QChar(0))) return invalid + QStringLiteral("a name cannot contain a null character.");
    if (name == u"." || name == u"..") return invalid + QStringLiteral("\".\" and \"..\" name folders.");
    return std::nullopt;
}

std::optional<QString> FileOperations::newFileNameProblem(const QString& name) {
    return nameProblem(noteFileName(name));
}

std::optional<FilePath> FileOperations::createFile(const QString& name, const FilePath& folder, QString* whyNot) {
    const auto refuse = [whyNot](const QString& reason) -> std::optional<FilePath> {
        if (whyNot) *whyNot = reason;
        return std::nullopt;
    };
    const QString fileName = noteFileName(name);
    if (const auto problem = nameProblem(fileName)) {
        services_.logLine("Failed to create file: " + *problem);
        return refuse(*problem);
    }
    const FilePath target = entryIn(folder, fileName);
    if (isOccupied(target)) {
        services_.logLine("File already exists: " + fileName);
        return refuse(QStringLiteral("An item named \"%1\" already exists in \"%2\".").arg(fileName, folder.fileName()));
    }
    // An empty file is complete the moment it exists; NewOnly makes sure it is ours.
    QFile file(target.path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        services_.logLine("Failed to create file: " + file.errorString());
        return refuse(file.errorString());
    }
    file.close();
    services_.logLine("Created file: " + fileName);
    return target;
}

std::optional<FilePath> FileOperations::createFolder(const QString& name, const FilePath& parent) {
    if (const auto problem = nameProblem(name)) {
        services_.logLine("Failed to create folder: " + *problem);
        return std::nullopt;
    }
    const FilePath target = entryIn(parent, name);
    // One level only: an existing item or a missing parent fails.
    if (::mkdir(QFile::encodeName(target.path()).constData(), 0777) != 0) {
        services_.logLine("Failed to create folder: " + qt_error_string(errno));
        return std::nullopt;
    }
    services_.logLine("Created folder: " + name);
    return target;
}

std::optional<FilePath> FileOperations::renameItem(const FilePath& item, const QString& newName) {
    WorkspaceChanges::Batch batch(changes_);
    if (const auto problem = nameProblem(newName)) {
        services_.logLine("Failed to rename: " + *problem);
        return std::nullopt;
    }
    const FilePath target = entryIn(FilePath::fromPath(QFileInfo(item.path()).absolutePath()), newName);
    documents_.finishRunningSave();  // a note's autosave written after the rename would bring its old name back
    QFile file(item.path());
    if (!file.rename(target.path())) {  // refuses an existing target
        services_.logLine("Failed to rename: " + file.errorString());
        return std::nullopt;
    }
    followMovedItem(item, target);
    services_.logLine("Renamed: " + item.fileName() + kArrow + newName);
    return target;
}

bool FileOperations::trashItem(const FilePath& item) {
    WorkspaceChanges::Batch batch(changes_);
    const auto affects = [&](const FilePath& file) { return file.isAtOrBelow(item); };
    const bool trashed = documents_.closeTabsFor(affects, [&] {
        QString error;
        if (services_.moveToTrash(item, &error)) return true;
        services_.logLine("Failed to trash: " + error);
        return false;
    });
    if (!trashed) return false;
    // A recent file in the Trash can no longer be opened from the sidebar or the quick switcher.
    recents_.forget(affects);
    services_.logLine("Trashed: " + item.fileName());
    return true;
}

std::optional<FilePath> FileOperations::moveItem(const FilePath& item, const FilePath& destinationFolder) {
    WorkspaceChanges::Batch batch(changes_);
    const FilePath target = entryIn(destinationFolder, item.fileName());
    if (isOccupied(target)) {
        services_.logLine(QStringLiteral("Move failed \u2014 ") + item.fileName() + " already exists in " +
            destinationFolder.fileName());
        return std::nullopt;
    }
    documents_.finishRunningSave();  // a note's autosave written after the move would bring it back here
    QFile file(item.path());
    if (!file.rename(target.path())) {  // refuses an existing target
        services_.logLine("Failed to move: " + file.errorString());
        return std::nullopt;
    }
    followMovedItem(item, target);
    services_.logLine("Moved: " + item.fileName() + kArrow + destinationFolder.fileName() + u'/');
    return target;
}

void FileOperations::followMovedItem(const FilePath& item, const FilePath& target) {
    const auto followed = [&](const FilePath& file) { return followedLocation(file, item, target); };
    documents_.follow(followed);
    recents_.follow(followed);
    if (const auto& current = documents_.currentFileURL()) recents_.saveLastOpenFile(*current);
}


}  // namespace ombrel
