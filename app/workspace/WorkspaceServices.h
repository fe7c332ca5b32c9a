// Everything the workspace model reaches outside itself, handed to it when it is created: tests pass fakes,
// the app passes production().
#pragma once

#include "app/platform/AccessService.h"
#include "app/platform/BookmarkCodec.h"
#include "app/platform/FilePath.h"
#include "app/platform/FolderWatcher.h"
#include "app/platform/Preferences.h"
#include "app/platform/SavePanel.h"
#include "app/workspace/OpenPanel.h"
#include "app/workspace/UnsavedChangesPrompter.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

class VaultIndex;
class WorkspaceManager;

// What the workspace asks of the app shell.
class ShellHooks {
public:
    virtual ~ShellHooks() = default;
    // Shows the document window (creating it when needed) and brings the app to the front.
    virtual void bringMainWindowToFront() = 0;
    // Shows the sidebar pane without animation, when the main window exists. The workspace itself sets and
    // stores the sidebar flag.
    virtual void showSidebarPane() {}
};

// Told about every file the workspace has just saved (the after-save categoriser).
class AfterSaveHook {
public:
    virtual ~AfterSaveHook() = default;
    virtual void scheduleAfterSave(const FilePath& savedFile, WorkspaceManager& workspace) = 0;
};

struct WorkspaceServices {
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<BookmarkCodec> bookmarks;
    std::shared_ptr<AccessService> access;
    std::shared_ptr<UnsavedChangesPrompter> prompter;
    std::shared_ptr<SavePanel> savePanel;
    std::shared_ptr<ShellHooks> shell;         // may be null until the app shell exists
    std::shared_ptr<AfterSaveHook> afterSave;  // may be null until the categoriser exists
    std::shared_ptr<OpenPanel> openPanel;      // none: the open panel does nothing
    std::function<void(const QString&)> log;   // the diagnostic log

    // These default to the real ones, so only tests set them.
    // Opens (creating or migrating) the index of a vault; throws when it cannot. One object per database file.
    std::function<std::shared_ptr<VaultIndex>(const FilePath& root)> openVaultIndex = openSharedVaultIndex;
    std::function<std::unique_ptr<FolderWatcher>()> makeFolderWatcher = &FolderWatcher::create;
    // Moves the item to the user's Trash; false with the system's description of the failure.
    std::function<bool(const FilePath& item, QString* errorDescription)> moveToTrash = moveToDesktopTrash;
    // Where the vault list file goes; none when there is no data folder.
    std::function<std::optional<QString>()> vaultListPath = defaultVaultListPath;

    // The real services: preferences file, inode bookmarks, readability access, message boxes, file dialogs,
    // the diagnostic log. The shell and the after-save hook are installed later by their owners.
    static WorkspaceServices production();

    // The index of the vault in the app's index folder; a store still open for the same database file is
    // handed out again instead of a second one.
    static std::shared_ptr<VaultIndex> openSharedVaultIndex(const FilePath& root);
    static std::optional<QString> defaultVaultListPath();
    static bool moveToDesktopTrash(const FilePath& item, QString* errorDescription);
};

}  // namespace ombrel
