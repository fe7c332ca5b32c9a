// Everything the workspace model reaches outside itself, handed to it when it is created: tests pass fakes,
// the app passes production().
#pragma once

#include "app/platform/AccessService.h"
#include "app/platform/BookmarkCodec.h"
#include "app/platform/FilePath.h"
#include "app/platform/Preferences.h"
#include "app/platform/SavePanel.h"
#include "app/workspace/UnsavedChangesPrompter.h"

#include <QString>

#include <functional>
#include <memory>

namespace ombrel {

class WorkspaceManager;

// What the workspace asks of the app shell.
class ShellHooks {
public:
    virtual ~ShellHooks() = default;
    // Shows the document window (creating it when needed) and brings the app to the front.
    virtual void bringMainWindowToFront() = 0;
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
    std::function<void(const QString&)> log;   // the diagnostic log

    // The real services: preferences file, inode bookmarks, readability access, message boxes, file dialogs,
    // the diagnostic log. The shell and the after-save hook are installed later by their owners.
    static WorkspaceServices production();
};

}  // namespace ombrel
