#include "app/shell/HelperInstaller.h"

#include "app/platform/CoreConversions.h"
#include "core/sys/AtomicFile.h"
#include "core/sys/DataPaths.h"
#include "core/sys/Sha256.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

#include <optional>
#include <string>

namespace ombrel {
namespace {

constexpr unsigned kHelperMode = 0755;
constexpr std::size_t kMaxStampBytes = 64 * 1024;

std::optional<std::string> readWhole(const QString& path) {
    if (!QFileInfo(path).isFile()) return std::nullopt;
    try {
        return sys::readFile(toStdString(path));
    } catch (...) {
        return std::nullopt;
    }
}

// What tells a file apart from itself after any write, replacement or mode change: a write moves the
// modification and change times, a replacement the inode, and a change time cannot be set back by hand.
struct FileState {
    QString path;
    qint64 size = -1;
    qint64 modified = 0;  // nanoseconds
    qint64 changed = 0;
    qint64 inode = 0;
    qint64 device = 0;
    friend bool operator==(const FileState&, const FileState&) = default;

    QJsonObject json() const {
        return {{"path", path},
                {"size", QString::number(size)},
                {"modified", QString::number(modified)},
                {"changed", QString::number(changed)},
                {"inode", QString::number(inode)},
                {"device", QString::number(device)}};
    }
    static FileState fromJson(const QJsonObject& object) {
        FileState s;
        s.path = object.value("path").toString();
        s.size = object.value("size").toString().toLongLong();
        s.modified = object.value("modified").toString().toLongLong();
        s.changed = object.value("changed").toString().toLongLong();
        s.inode = object.value("inode").toString().toLongLong();
        s.device = object.value("device").toString().toLongLong();
        return s;
    }
};

// The state of a regular file at `path` itself (a link is not followed: its target could change unseen).
std::optional<FileState> regularFileState(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FileState s;
    s.path = path;
    s.size = qint64(st.st_size);
    s.modified = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    s.changed = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    s.inode = qint64(st.st_ino);
    s.device = qint64(st.st_dev);
    return s;
}

// Two files found holding the same bytes, with that content's hash.
struct Stamp {
    FileState shipped, installed;
    QString sha256;
};

std::optional<Stamp> readStamp(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    std::string text;
    try {
        text = sys::readFile(toStdString(path), kMaxStampBytes);
    } catch (...) {
        return std::nullopt;
    }
    const QJsonObject object = QJsonDocument::fromJson(toQByteArray(text)).object();
    Stamp stamp{FileState::fromJson(object.value("shipped").toObject()),
                FileState::fromJson(object.value("installed").toObject()), object.value("sha256").toString()};
    if (stamp.sha256.size() != 64) return std::nullopt;
    return stamp;
}

// A stamp that cannot be written only costs the next launch a comparison.
void writeStamp(const QString& path, const QString& shipped, const QString& installed, const std::string& sha256) {
    if (path.isEmpty()) return;
    const std::optional<FileState> shippedState = regularFileState(shipped);
    const std::optional<FileState> installedState = regularFileState(installed);
    try {
        if (!shippedState || !installedState) {
            QFile::remove(path);
            return;
        }
        const QJsonObject object{{"shipped", shippedState->json()},
                                 {"installed", installedState->json()},
                                 {"sha256", toQString(sha256)}};
        sys::createPrivateDirectories(toStdString(QFileInfo(path).absolutePath()));
        sys::writeFileAtomically(toStdString(path),
                                 toStdString(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    } catch (...) {
    }
}

HelperInstaller::Outcome fixMode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return HelperInstaller::Outcome::failed;
    if ((st.st_mode & 07777) == kHelperMode) return HelperInstaller::Outcome::unchanged;
    return ::chmod(path.c_str(), kHelperMode) == 0 ? HelperInstaller::Outcome::modeFixed
                                                    : HelperInstaller::Outcome::failed;
}

}  // namespace

QStringList HelperInstaller::shippedHelperCandidates(const QString& applicationDirPath) {
    const QDir dir(applicationDirPath);
    return {dir.filePath("ParvaneMCP"), QDir::cleanPath(dir.filePath("../lib/ombrel/ParvaneMCP"))};
}

QString HelperInstaller::installedHelperPath() {
    try {
        return toQString(sys::parvaneDirectory()) + "/ParvaneMCP";
    } catch (...) {
        return {};
    }
}

QString HelperInstaller::installStampPath() {
    try {
        return toQString(sys::dataRoot()) + u'/' + QString::fromLatin1(sys::kDefaultBundleId) + "/helper-install.json";
    } catch (...) {
        return {};
    }
}

HelperInstaller::Outcome HelperInstaller::install(const QStringList& candidates, const QString& destination,
                                                  const QString& stamp) {
    QString source;
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile()) {
            source = candidate;
            break;
        }
    }
    if (source.isEmpty()) return Outcome::noSource;
    if (destination.isEmpty()) return Outcome::noDestination;

    const std::string destinationPath = toStdString(destination);
    try {
        sys::createPrivateDirectories(toStdString(QFileInfo(destination).absolutePath()));
    } catch (...) {
        // The write below fails in turn when the folder really is missing.
    }

    // Neither copy changed since they were last found equal: only the mode is left to check.
    const std::optional<Stamp> kept = readStamp(stamp);
    const std::optional<FileState> shippedState = regularFileState(source);
    const std::optional<FileState> installedState = regularFileState(destination);
    if (kept && shippedState && installedState && kept->shipped == *shippedState &&
        kept->installed == *installedState) {
        const Outcome outcome = fixMode(destinationPath);
        if (outcome == Outcome::modeFixed) writeStamp(stamp, source, destination, toStdString(kept->sha256));
        return outcome;
    }

    const std::optional<std::string> shipped = readWhole(source);
    const std::optional<std::string> shippedHash = shipped ? std::optional(sys::sha256Hex(*shipped)) : std::nullopt;
    const QFileInfo existing(destination);
    if (existing.exists() || existing.isSymLink()) {
        // A copy the stamp vouches for needs no reading: its hash is the stamp's.
        std::optional<std::string> installedHash;
        if (kept && installedState && kept->installed == *installedState) {
            installedHash = toStdString(kept->sha256);
        } else if (const std::optional<std::string> installed = readWhole(destination)) {
            installedHash = sys::sha256Hex(*installed);
        }
        if (!shipped && !installedHash) return Outcome::unchanged;
        if (shippedHash && installedHash && *shippedHash == *installedHash) {
            const Outcome outcome = fixMode(destinationPath);
            if (outcome != Outcome::failed) writeStamp(stamp, source, destination, *shippedHash);
            return outcome;
        }
    }
    // An unreadable shipped helper must not replace a working installed one.
    if (!shipped) return Outcome::failed;
    // A folder in the way cannot be renamed over; it is not a helper, so it goes.
    if (existing.isDir() && !existing.isSymLink() && !QDir(destination).removeRecursively()) return Outcome::failed;
    try {
        sys::writeFileAtomically(destinationPath, *shipped, kHelperMode);
    } catch (...) {
        return Outcome::failed;
    }
    writeStamp(stamp, source, destination, *shippedHash);
    return Outcome::installed;
}

}  // namespace ombrel
