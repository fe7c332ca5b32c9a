#include "app/workspace/WorkspaceServices.h"

#include "app/platform/CoreConversions.h"
#include "app/platform/DesktopTrash.h"
#include "app/platform/MessageBoxPrompter.h"
#include "app/workspace/VaultListFile.h"
#include "core/index/VaultIndex.h"
#include "core/sys/DataPaths.h"
#include "core/sys/DiagnosticLog.h"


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

std::int64_t WorkspaceServices::embedMissingInVault(const VaultIndex& index, const std::stop_token& stop) {
    return index.embedMissing({}, stop);
}

std::optional<QString> WorkspaceServices::defaultKeptTextFolder() {
    try {
        return toQString(sys::dataRoot() + "/" + sys::kDefaultBundleId + "/Unsaved Text");
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

QStringList WorkspaceServices::defaultAppDataFolders() {
    try {
        return {toQString(sys::dataRoot() + "/" + sys::kDefaultBundleId), toQString(sys::parvaneDirectory())};
    } catch (const std::runtime_error&) {
        return {};  // no home folder: no data folder to keep out
    }
}

bool WorkspaceServices::moveToDesktopTrash(const FilePath& item, QString* errorDescription) {
    return DesktopTrash::moveToTrash(item, errorDescription);
}

std::optional<QString> WorkspaceServices::copyToDesktopTrash(const FilePath& original, const QByteArray& bytes,
                                                             QString* errorDescription) {
    return DesktopTrash::storeCopy(original, bytes, errorDescription);
}

}  // namespace ombrel
