#include "app/workspace/WorkspaceServices.h"

#include "app/platform/CoreConversions.h"
#include "app/platform/MessageBoxPrompter.h"
#include "app/workspace/VaultListFile.h"
#include "core/index/VaultIndex.h"
#include "core/sys/DataPaths.h"
#include "core/sys/DiagnosticLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <map>
#include <mutex>
#include <stdexcept>

namespace ombrel {

WorkspaceServices WorkspaceServices::production() {
    WorkspaceServices s;
    s.preferences = std::make_shared<Preferences>(Preferences::defaultFilePath());
    s.bookmarks = std::make_shared<InodeBookmarkCodec>();
    s.access = std::make_shared<ReadabilityAccessService>();
    s.prompter = std::make_shared<MessageBoxPrompter>();
    s.savePanel = std::make_shared<FileDialogSavePanel>();
    s.openPanel = std::make_shared<FileDialogOpenPanel>();
    s.log = [](const QString& message) { DiagnosticLog::log(toStdString(message)); };
    return s;
}

std::shared_ptr<VaultIndex> WorkspaceServices::openSharedVaultIndex(const FilePath& root) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<VaultIndex>> open;  // by database file
    const std::string rootPath = toStdString(root.path());
    const std::string database = VaultIndex::databasePath(rootPath, VaultIndex::indexDirectory());
    std::lock_guard lock(mutex);
    if (auto existing = open[database].lock()) return existing;
    auto index = std::make_shared<VaultIndex>(rootPath);
    open[database] = index;
    return index;
}

std::optional<QString> WorkspaceServices::defaultVaultListPath() { return VaultListFile::defaultPath(); }

std::int64_t WorkspaceServices::embedMissingInVault(const VaultIndex& index) { return index.embedMissing(); }

QStringList WorkspaceServices::defaultAppDataFolders() {
    try {
        return {toQString(sys::dataRoot() + "/" + sys::kDefaultBundleId), toQString(sys::parvaneDirectory())};
    } catch (const std::runtime_error&) {
        return {};  // no home folder: no data folder to keep out
    }
}

bool WorkspaceServices::moveToDesktopTrash(const FilePath& item, QString* errorDescription) {
    // Qt files the item under the data folder's Trash; were that folder missing, it would build a Trash
    // inside the current directory instead.
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataFolder.isEmpty() || !QDir().mkpath(dataFolder)) {
        *errorDescription = QStringLiteral("The Trash folder could not be found.");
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
    *errorDescription = QStringLiteral("The Trash folder could not be found.");
    return false;
}

}  // namespace ombrel
