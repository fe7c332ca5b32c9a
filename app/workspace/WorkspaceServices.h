// Everything the workspace model reaches outside itself, handed to it when it is created: tests pass fakes,
// the app passes production().
#pragma once

#include "app/platform/AccessService.h"
#include "app/platform/BookmarkCodec.h"
#include "app/platform/FilePath.h"
#include "app/platform/FolderWatcher.h"
#include "app/platform/OpenPanel.h"
#include "app/platform/Preferences.h"
#include "app/platform/SavePanel.h"
#include "app/platform/UnsavedChangesPrompter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace ombrel {

class BackgroundWork;
class VaultIndex;

// When the embedding passes run: the first a moment after launch, then each a while after the previous one ended.
struct EmbeddingSchedule {
    int firstPassMs = 3000;
    int periodMs = 60000;  // counted from the end of the previous pass
};

struct WorkspaceServices {
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<BookmarkCodec> bookmarks;
    std::shared_ptr<AccessService> access;
    std::shared_ptr<UnsavedChangesPrompter> prompter;
    std::shared_ptr<SavePanel> savePanel;
    std::shared_ptr<OpenPanel> openPanel;      // none: the open panel does nothing
    std::function<void(const QString&)> log;   // the diagnostic log
    EmbeddingSchedule embeddingSchedule;
    // The app's home for work off the main thread, which outlives the workspace; the app makes it held, so the
    // launch's folder watches, trees and indexing passes wait for the first window (BackgroundWork::afterLaunch).
    // None: the workspace makes one of its own, never held, and stops it when it goes. The workspace sets it to
    // the one it uses, so its pieces and the views bound to it find it here.
    BackgroundWork* background = nullptr;

    // These default to the real ones, so only tests set them.
    // Opens (creating or migrating) the index of a vault; throws when it cannot. One object per database file.
    std::function<std::shared_ptr<VaultIndex>(const FilePath& root)> openVaultIndex = openSharedVaultIndex;
    std::function<std::unique_ptr<FolderWatcher>()> makeFolderWatcher = &FolderWatcher::create;
    // Moves the item to the user's Trash; false with the system's description of the failure.
    std::function<bool(const FilePath& item, QString* errorDescription)> moveToTrash = moveToDesktopTrash;
    // Keeps bytes in the user's Trash as a trashed copy of `original`; the copy's name there, or none with the
    // system's description of the failure.
    std::function<std::optional<QString>(const FilePath& original, const QByteArray& bytes, QString* errorDescription)>
        copyToTrash = copyToDesktopTrash;
    // Where the vault list file goes; none when there is no data folder.
    std::function<std::optional<QString>()> vaultListPath = defaultVaultListPath;
    // Embeds what changed in one vault; the number of files embedded. Ends early once the token is stopped.
    std::function<std::int64_t(const VaultIndex&, const std::stop_token&)> embedMissing = embedMissingInVault;
    // Where the text of notes that could not be written is kept over a quit that asks nothing; none without a
    // data folder.
    std::function<std::optional<QString>()> keptTextFolder = defaultKeptTextFolder;
    // The folders the folder watches must not report: the app's own data folders.
    std::function<QStringList()> appDataFolders = defaultAppDataFolders;

    // Writes one line to the log, when there is one.
    void logLine(const QString& message) const {
        if (log) log(message);
    }

    // The real services: preferences file, inode bookmarks, readability access, message boxes, file dialogs,
    // the diagnostic log.
    static WorkspaceServices production();

    // The index of the vault in the app's index folder; a store still open for the same database file is
    // handed out again instead of a second one.
    static std::shared_ptr<VaultIndex> openSharedVaultIndex(const FilePath& root);
    static std::optional<QString> defaultVaultListPath();
    // DATA_ROOT/<bundle id>/Unsaved Text.
    static std::optional<QString> defaultKeptTextFolder();
    static bool moveToDesktopTrash(const FilePath& item, QString* errorDescription);
    static std::optional<QString> copyToDesktopTrash(const FilePath& original, const QByteArray& bytes,
                                                     QString* errorDescription);
    static std::int64_t embedMissingInVault(const VaultIndex& index, const std::stop_token& stop);
    // The index folder (DATA_ROOT/<bundle id>) and the log folder (DATA_ROOT/Parvane); none without a home folder.
    static QStringList defaultAppDataFolders();
};

}  // namespace ombrel
