#include "app/platform/DesktopTrash.h"

#include "app/platform/CoreConversions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ombrel {
namespace {

const QString kNoTrash = QStringLiteral("The Trash folder could not be found.");

// "Note.md", then "Note (2).md", "Note (3).md", ...
QString candidateName(const QString& name, int attempt) {
    if (attempt < 2) return name;
    const QString stem = FilePath::withoutExtension(name);
    return QStringLiteral("%1 (%2)%3").arg(stem).arg(attempt).arg(name.mid(stem.size()));
}

QByteArray infoFor(const FilePath& original) {
    return "[Trash Info]\nPath=" + QUrl::toPercentEncoding(original.path(), "/") + "\nDeletionDate=" +
           QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toUtf8() + "\n";
}

QString systemWords(int error) { return toQString(std::generic_category().message(error)); }

// Writes all of `bytes` to `descriptor`; 0, or the errno of the failure.
int writeAll(int descriptor, const QByteArray& bytes) {
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t n = ::write(descriptor, bytes.constData() + at, static_cast<std::size_t>(bytes.size() - at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        at += n;
    }
    return 0;
}

// Creates `path` with `bytes` and puts them on disk, failing when something is there already; leaves nothing
// behind when it fails after the file was made.
bool createNew(const QString& path, const QByteArray& bytes, const DesktopTrash::Sync& sync, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = file.errorString();
        return false;
    }
    // Written through its descriptor, so that a short write says why in the system's words (a full disk), which
    // QFile's error string does not.
    if (const int failed = writeAll(file.handle(), bytes)) {
        *error = systemWords(failed);
        file.close();
        QFile::remove(path);
        return false;
    }
    if (const int failed = sync(file.handle(), path)) {
        *error = systemWords(failed);
        file.close();
        QFile::remove(path);
        return false;
    }
    return true;
}

// Makes `folder` and whatever folder above it is missing; each folder that got a new entry joins `changed`.
bool makeFolders(const QString& folder, QStringList& changed) {
    if (QFileInfo(folder).isDir()) return true;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent == folder || !makeFolders(parent, changed)) return false;
    if (!QDir().mkdir(folder) && !QFileInfo(folder).isDir()) return false;
    if (!changed.contains(parent)) changed << parent;
    return true;
}

// Puts the folder's entries on disk; 0, or the errno of the failure.
int syncFolder(const QString& folder, const DesktopTrash::Sync& sync) {
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return errno;
    const int failed = sync(descriptor, folder);
    ::close(descriptor);
    return failed;
}

}  // namespace

int DesktopTrash::syncToDisk(int descriptor, const QString&) { return ::fsync(descriptor) == 0 ? 0 : errno; }

QString DesktopTrash::folder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/Trash");
}

bool DesktopTrash::moveToTrash(const FilePath& item, QString* errorDescription) {
    // Qt files the item under the data folder's Trash; were that folder missing, it would build a Trash
    // inside the current directory instead.
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataFolder.isEmpty() || !QDir().mkpath(dataFolder)) {
        *errorDescription = kNoTrash;
        return false;
    }
    QFile file(item.path());
    if (!file.moveToTrash()) {
        *errorDescription = file.errorString();
        return false;
    }
    const QString pathInTrash = file.fileName();  // where the item went
    if (QFileInfo(pathInTrash).isAbsolute()) return true;
    // Not the user's Trash after all: put the item back where it was.
    QFile::rename(pathInTrash, item.path());
    *errorDescription = kNoTrash;
    return false;
}

std::optional<QString> DesktopTrash::storeCopy(const FilePath& original, const QByteArray& bytes,
                                               QString* errorDescription, const Sync& sync) {
    const QString trash = folder();
    const QString files = trash + "/files";
    const QString infos = trash + "/info";
    // The folders that get an entry: a copy's folder and its info file's, and the parent of any folder made here.
    QStringList changed{files, infos};
    if (trash.isEmpty() || !makeFolders(files, changed) || !makeFolders(infos, changed)) {
        *errorDescription = kNoTrash;
        return std::nullopt;
    }
    QFile::setPermissions(trash, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString name = original.fileName();
    const QByteArray info = infoFor(original);
    // The info file comes first and claims the name: another program trashing at the same moment picks
    // another one.
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString candidate = candidateName(name, attempt);
        const QString infoPath = infos + "/" + candidate + ".trashinfo";
        const QString filePath = files + "/" + candidate;
        if (QFileInfo::exists(infoPath) || QFileInfo(filePath).exists() || QFileInfo(filePath).isSymLink()) continue;
        QString error;
        if (!createNew(infoPath, info, sync, &error)) {
            if (QFileInfo::exists(infoPath)) continue;  // taken meanwhile
            *errorDescription = error;
            return std::nullopt;
        }
        if (!createNew(filePath, bytes, sync, &error)) {
            QFile::remove(infoPath);
            if (QFileInfo::exists(filePath)) continue;
            *errorDescription = error;
            return std::nullopt;
        }
        // Only once the entries are on disk too may the caller let go of the other copy: a power cut would
        // otherwise leave nothing.
        for (const QString& folder : std::as_const(changed)) {
            if (const int failed = syncFolder(folder, sync)) {
                QFile::remove(filePath);
                QFile::remove(infoPath);
                *errorDescription = systemWords(failed);
                return std::nullopt;
            }
        }
        return candidate;
    }
    *errorDescription = QStringLiteral("The Trash holds too many items named \"%1\".").arg(name);
    return std::nullopt;
}

}  // namespace ombrel
