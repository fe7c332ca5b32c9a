#include "app/shell/HelperInstaller.h"

#include "app/platform/CoreConversions.h"
#include "core/sys/AtomicFile.h"
#include "core/sys/DataPaths.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <optional>
#include <string>

namespace ombrel {
namespace {

constexpr unsigned kHelperMode = 0755;

std::optional<std::string> readWhole(const QString& path) {
    if (!QFileInfo(path).isFile()) return std::nullopt;
    try {
        return sys::readFile(toStdString(path));
    } catch (...) {
        return std::nullopt;
    }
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

HelperInstaller::Outcome HelperInstaller::install(const QStringList& candidates, const QString& destination) {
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

    const std::optional<std::string> shipped = readWhole(source);
    const QFileInfo existing(destination);
    if (existing.exists() || existing.isSymLink()) {
        const std::optional<std::string> installed = readWhole(destination);
        if (!shipped && !installed) return Outcome::unchanged;
        if (shipped && installed && *shipped == *installed) {
            struct stat st {};
            if (::stat(destinationPath.c_str(), &st) != 0) return Outcome::failed;
            if ((st.st_mode & 07777) == kHelperMode) return Outcome::unchanged;
            return ::chmod(destinationPath.c_str(), kHelperMode) == 0 ? Outcome::modeFixed : Outcome::failed;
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
    return Outcome::installed;
}

}  // namespace ombrel
