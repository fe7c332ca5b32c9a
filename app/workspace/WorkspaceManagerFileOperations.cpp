// The file operations of the sidebar and the quick switcher. Each takes one step on disk, never replacing an
// existing item, then keeps the tabs, the current file and the recent files pointing at the item. Names come
// from the user and must name one entry of the folder.
#include "app/workspace/WorkspaceManager.h"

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

bool isAtOrBelow(const FilePath& file, const FilePath& item) {
    return followedLocation(file, item, item).has_value();
}

// Why `name` cannot be one entry of a folder, or none when it can.
std::optional<QString> nameProblem(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') || name.contains(QChar(0))) {
        return QStringLiteral("\"%1\" is not a valid name.").arg(name);
    }
    return std::nullopt;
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

std::optional<FilePath> WorkspaceManager::createFile(const QString& name, const FilePath& folder) {
    const QString fileName = name.endsWith(QStringLiteral(".md")) ? name : name + QStringLiteral(".md");
    if (const auto problem = nameProblem(fileName)) {
        log("Failed to create file: " + *problem);
        return std::nullopt;
    }
    const FilePath target = entryIn(folder, fileName);
    if (isOccupied(target)) {
        log("File already exists: " + fileName);
        return std::nullopt;
    }
    // An empty file is complete the moment it exists; NewOnly makes sure it is ours.
    QFile file(target.path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        log("Failed to create file: " + file.errorString());
        return std::nullopt;
    }
    file.close();
    log("Created file: " + fileName);
    return target;
}

std::optional<FilePath> WorkspaceManager::createFolder(const QString& name, const FilePath& parent) {
    if (const auto problem = nameProblem(name)) {
        log("Failed to create folder: " + *problem);
        return std::nullopt;
    }
    const FilePath target = entryIn(parent, name);
    // One level only: an existing item or a missing parent fails.
    if (::mkdir(QFile::encodeName(target.path()).constData(), 0777) != 0) {
        log("Failed to create folder: " + qt_error_string(errno));
        return std::nullopt;
    }
    log("Created folder: " + name);
    return target;
}

std::optional<FilePath> WorkspaceManager::renameItem(const FilePath& item, const QString& newName) {
    ChangeBatch batch(*this);
    if (const auto problem = nameProblem(newName)) {
        log("Failed to rename: " + *problem);
        return std::nullopt;
    }
    const FilePath target = entryIn(FilePath::fromPath(QFileInfo(item.path()).absolutePath()), newName);
    QFile file(item.path());
    if (!file.rename(target.path())) {  // refuses an existing target
        log("Failed to rename: " + file.errorString());
        return std::nullopt;
    }
    followMovedItem(item, target);
    log("Renamed: " + item.fileName() + kArrow + newName);
    return target;
}

bool WorkspaceManager::trashItem(const FilePath& item) {
    ChangeBatch batch(*this);
    stashActiveDocument();
    QList<QUuid> affected;
    for (const OpenDocument& document : std::as_const(openDocuments_)) {
        if (document.fileURL && isAtOrBelow(*document.fileURL, item)) affected << document.id;
    }
    // Their tabs close with the item: unsaved edits are asked about first.
    for (const QUuid& id : std::as_const(affected)) {
        const auto position = indexOfDocument(id);
        if (!position || !openDocuments_[*position].hasUnsavedChanges()) continue;
        const SaveChoice choice = confirmSaveChanges(openDocuments_[*position]);
        if (choice == SaveChoice::cancel) return false;
        const auto asked = indexOfDocument(id);
        if (choice == SaveChoice::save && asked && !saveDocument(*asked, true)) return false;
    }

    QString error;
    if (!services_.moveToTrash(item, &error)) {
        log("Failed to trash: " + error);
        return false;
    }
    for (const QUuid& id : std::as_const(affected)) removeDocument(id);
    log("Trashed: " + item.fileName());
    return true;
}

std::optional<FilePath> WorkspaceManager::moveItem(const FilePath& item, const FilePath& destinationFolder) {
    ChangeBatch batch(*this);
    const FilePath target = entryIn(destinationFolder, item.fileName());
    if (isOccupied(target)) {
        log(QStringLiteral("Move failed \u2014 ") + item.fileName() + " already exists in " +
            destinationFolder.fileName());
        return std::nullopt;
    }
    QFile file(item.path());
    if (!file.rename(target.path())) {  // refuses an existing target
        log("Failed to move: " + file.errorString());
        return std::nullopt;
    }
    followMovedItem(item, target);
    log("Moved: " + item.fileName() + kArrow + destinationFolder.fileName() + u'/');
    return target;
}

void WorkspaceManager::followMovedItem(const FilePath& item, const FilePath& target) {
    for (qsizetype i = 0; i < openDocuments_.size(); ++i) {
        if (!openDocuments_[i].fileURL) continue;
        if (auto moved = followedLocation(*openDocuments_[i].fileURL, item, target)) documentAt(i).fileURL = moved;
    }
    if (currentFileURL_) {
        const auto moved = followedLocation(*currentFileURL_, item, target);
        if (moved) assign(currentFileURL_, moved, kCurrentFileURL);
    }
    bool recentsMoved = false;
    for (FilePath& recent : recentFiles_) {
        if (auto moved = followedLocation(recent, item, target)) {
            recent = *moved;
            recentsMoved = true;
        }
    }
    if (recentsMoved) {
        markChanged(kRecentFiles);
        saveRecentFiles();
    }
    if (currentFileURL_) saveLastOpenFile(*currentFileURL_);
}

}  // namespace ombrel
