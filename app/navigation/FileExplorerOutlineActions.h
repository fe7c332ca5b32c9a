// What the sidebar outline's rows and header buttons do beyond opening and selecting: the context menu with its
// file operations, the two header buttons and the folder icon picker. It asks (through the prompter) and hands
// the answer to the workspace, which does every file operation and logs every failure; nothing here shows an
// error or touches the disk itself. What the rows must show afterwards it announces, for the coordinator.
#pragma once

#include "app/navigation/FlatSectionOutlineView.h"
#include "app/navigation/SidebarContextMenu.h"

#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>

class QMenu;
class QWidget;

namespace ombrel {

class FileManagerReveal;
class FileOperationPrompter;
class IconPickerView;
class WorkspaceManager;

namespace FileExplorerOutlineView {

class Actions final : public QObject {
    Q_OBJECT
public:
    explicit Actions(WorkspaceManager& workspace, QObject* parent = nullptr);
    ~Actions() override;

    // The view the menus and the picker open over, and the dialogs' parent; nothing opens without it.
    void setOutlineView(FlatSectionOutlineView* view);

    // Makes the "Copy" submenu for a note; the shell supplies it, since the copy commands are the shell's.
    using CopyMenuMaker = std::function<QMenu*(const FilePath& note, QWidget* parent)>;
    void setCopyMenuMaker(CopyMenuMaker maker) { copyMenuMaker_ = std::move(maker); }
    // What the actions ask the user through; app-modal dialogs unless set.
    void setPrompter(std::shared_ptr<FileOperationPrompter> prompter) { prompter_ = std::move(prompter); }
    // How "Reveal in File Manager" reaches the file manager; the desktop's unless set.
    void setFileManagerReveal(std::shared_ptr<FileManagerReveal> reveal) { reveal_ = std::move(reveal); }

    // The menu for the row at `index` (invalid: a click below the rows), built anew; null when it would be
    // empty. It remembers the row as the clicked one.
    QMenu* makeContextMenu(const QModelIndex& index, QWidget* parent = nullptr);
    // The view's context-menu request (viewport coordinates): shows the menu when it holds anything.
    void showContextMenu(const QPoint& position);
    // Runs one entry of the menu on its operand.
    void perform(const MenuEntry& entry);
    // F2: the selected row's "Rename…", when its menu offers one.
    void renameSelectedRow();

    // ---- Header buttons
    // Runs the open panel: a chosen folder becomes a location, a chosen file opens.
    void addLocationAction();
    // Closes every tab (stopping at the first that stays open), then forgets the recent files.
    void clearRecentsAction();

    void newFileInFolderAction(const FilePath& folder);
    void newFolderAction(const FilePath& folder);
    void renameAction(const FilePath& item);
    void revealInFileManagerAction(const FilePath& item);
    void moveToTrashAction(const FilePath& item);
    void removeLocationAction(const QUuid& locationID);
    void openInNewTabAction(const FilePath& note);
    void saveOpenDocAction(const QUuid& documentID);
    void closeOpenDocAction(const QUuid& documentID);
    // Opens the folder icon and colour picker beside the clicked row; nothing without a view or a clicked row.
    void changeIconAction(const FilePath& folder);
    // The picker while it is open.
    IconPickerView* iconPopover() const;

signals:
    // Every tab closed and the recent files forgotten: RECENTS must be rebuilt without its old rows.
    void recentsCleared();
    // The picker stored a folder's icon or colour.
    void folderLookChosen();
    // The picker closed.
    void iconPickerClosed();

private:
    FileOperationPrompter& prompter();
    // Whether the item is a sidebar folder or a folder of one's tree.
    bool isFolder(const FilePath& item) const;
    // The picker closed: forget it.
    void iconPopoverDidClose(IconPickerView* popover);

    WorkspaceManager& workspace_;
    QPointer<FlatSectionOutlineView> outlineView_;
    CopyMenuMaker copyMenuMaker_;
    std::shared_ptr<FileOperationPrompter> prompter_;
    std::shared_ptr<FileManagerReveal> reveal_;
    QPersistentModelIndex clickedRow_;  // the row the last menu was built for
    QPointer<IconPickerView> iconPopover_;
};

}  // namespace FileExplorerOutlineView
}  // namespace ombrel
