#include "app/platform/DesktopTrash.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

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

// Creates `path` with `bytes`, failing when something is there already.
bool createNew(const QString& path, const QByteArray& bytes, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        *error = file.errorString();
        file.close();
        QFile::remove(path);
        return false;
    }
    return true;
}

}  // namespace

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
                                               QString* errorDescription) {
    const QString trash = folder();
    if (trash.isEmpty() || !QDir().mkpath(trash + "/files") || !QDir().mkpath(trash + "/info")) {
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
        const QString infoPath = trash + "/info/" + candidate + ".trashinfo";
        const QString filePath = trash + "/files/" + candidate;
        if (QFileInfo::exists(infoPath) || QFileInfo(filePath).exists() || QFileInfo(filePath).isSymLink()) continue;
        QString error;
        if (!createNew(infoPath, info, &error)) {
            if (QFileInfo::exists(infoPath)) continue;  // taken meanwhile
            *errorDescription = error;
            return std::nullopt;
        }
        if (!createNew(filePath, bytes, &error)) {
            QFile::remove(infoPath);
            if (QFileInfo::exists(filePath)) continue;
            *errorDescription = error;
            return std::nullopt;
        }
        return candidate;
    }
    *errorDescription = QStringLiteral("The Trash holds too many items named \"%1\".").arg(name);
    return std::nullopt;
}

}  // namespace ombrel
