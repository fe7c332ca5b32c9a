// The file operations of the sidebar and the quick switcher. Each takes one step on disk, never replacing an
// existing item, then keeps the tabs, the current file and the recent files pointing at the item. None of them
// refreshes a tree or an index: the folder watch reports the change. Failures are logged and give none or
// false. Main thread only.
#pragma once

#include "app/platform/FilePath.h"
#include "app/workspace/DocumentTabs.h"
#include "app/workspace/RecentFiles.h"
#include "app/workspace/WorkspaceServices.h"

#include <QString>

#include <optional>

namespace ombrel {

class FileOperations {
public:
    FileOperations(WorkspaceChanges& changes, const WorkspaceServices& services, DocumentTabs& documents,
                   RecentFiles& recents)
        : changes_(changes), services_(services), documents_(documents), recents_(recents) {}

    // Why `name` cannot be one entry of a folder (a folder's or a renamed item's new name), or none when it can.
    static std::optional<QString> nameProblem(const QString& name);
    // The same for the name given to createFile.
    static std::optional<QString> newFileNameProblem(const QString& name);

    // An empty note "<name>.md" (".md" is not added twice); never replaces anything. When it fails, `whyNot`
    // (when given) receives the reason in the user's words.
    std::optional<FilePath> createFile(const QString& name, const FilePath& folder, QString* whyNot = nullptr);
    std::optional<FilePath> createFolder(const QString& name, const FilePath& parent);
    // Tabs, the current file and the recent files at or below the item follow it, as for a move.
    std::optional<FilePath> renameItem(const FilePath& item, const QString& newName);
    // Tabs with unsaved edits at or below the item are asked about first; Cancel keeps everything. Then every
    // tab at or below the item closes, and the recent files at or below it are forgotten.
    bool trashItem(const FilePath& item);
    std::optional<FilePath> moveItem(const FilePath& item, const FilePath& destinationFolder);

private:
    // Points every tab, the current file and the recent files at or below `item` to where it now is.
    void followMovedItem(const FilePath& item, const FilePath& target);

    WorkspaceChanges& changes_;
    const WorkspaceServices& services_;
    DocumentTabs& documents_;
    RecentFiles& recents_;
};

}  // namespace ombrel
