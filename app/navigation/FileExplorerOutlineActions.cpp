/*
 * Carries out what the sidebar's context menu and the F2 key ask for. Either one notes the row in
 * clickedRow_, gets the entries for that row's kind from contextMenuEntries() and passes the
 * chosen one to perform(), which picks an action by the entry's path or id. Actions that need a
 * name or a confirmation ask the prompter first and stop without an answer; the work itself is
 * left to the workspace's parts and the file manager. setOutlineView() has to come first, since
 * the menu, F2 and the icon picker do nothing without a view.
 */
#include "app/navigation/FileExplorerOutlineActions.h"

#include "app/navigation/FileOperationPrompter.h"
#include "app/navigation/IconPickerView.h"
#include "app/navigation/SidebarOutlineModel.h"
#include "app/platform/FileManagerReveal.h"
#include "app/workspace/NoteText.h"
#include "app/workspace/WorkspaceManager.h"

#include <QAction>
#include <QMenu>

namespace ombrel::FileExplorerOutlineView {

Actions::Actions(WorkspaceManager& workspace, QObject* parent) : QObject(parent), workspace_(workspace) {}

Actions::~Actions() = default;

// With null it only forgets the view, after which the menu, F2 and the icon picker do nothing.
void Actions::setOutlineView(FlatSectionOutlineView* view) {
    outlineView_ = view;
    if (!view) return;
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &Actions::showContextMenu);
    // F2 renames the selected row, as in every Linux file list: the same entry its menu offers.
    auto* rename = new QAction(view);
    rename->setShortcut(QKeySequence(Qt::Key_F2));
    // The key works only while the list itself has the focus, so F2 elsewhere in the window is
    // left alone.
    rename->setShortcutContext(Qt::WidgetShortcut);
    view->addAction(rename);
    connect(rename, &QAction::triggered, this, &Actions::renameSelectedRow);
}

void Actions::renameSelectedRow() {
    if (!outlineView_) return;
    const QModelIndex current = outlineView_->currentIndex();
    // The current row can outlast the selection, and a row that is not shown as selected must not
    // be renamed.
    if (!current.isValid() || !outlineView_->selectionModel()->isSelected(current)) return;
    const OutlineItem* item = SidebarOutlineModel::itemAt(current);
    if (!item) return;
    clickedRow_ = current;
    // Going through the menu's entries gives F2 the same limits: a row whose menu has no rename
    // entry does nothing, and the path comes with the entry.
    for (const MenuEntry& entry : contextMenuEntries(&item->kind, workspace_.recents().recentFiles().isEmpty())) {
        if (entry.type == MenuEntry::Type::action && entry.action == MenuAction::rename) return perform(entry);
    }
}

// ---- The menu

QMenu* Actions::makeContextMenu(const QModelIndex& index, QWidget* parent) {
    if (!outlineView_) return nullptr;
    // Kept beyond this call, because changeIconAction() places its picker beside this row once an
    // entry is chosen.
    clickedRow_ = index;
    const OutlineItem* item = SidebarOutlineModel::itemAt(index);
    const QList<MenuEntry> entries =
        contextMenuEntries(item ? &item->kind : nullptr, workspace_.recents().recentFiles().isEmpty());
    if (entries.isEmpty()) return nullptr;
    // The menu has a parent, but the caller may delete it sooner, as showContextMenu() does once
    // it has closed.
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("sidebarContextMenu"));
    // The menu can outlive this object, so its entries check before calling back. Each takes a
    // copy of its entry, as the list ends with this call.
    QPointer<Actions> self(this);
    for (const MenuEntry& entry : entries) {
        switch (entry.type) {
        case MenuEntry::Type::separator: menu->addSeparator(); break;
        case MenuEntry::Type::action:
            menu->addAction(entry.title(), menu, [self, entry] {
                if (self) self->perform(entry);
            });
            break;
        case MenuEntry::Type::copySubmenu:
            if (copyMenuMaker_) {
                // std::get throws for any other operand, so a copy entry must carry a path.
                menu->addMenu(copyMenuMaker_(std::get<FilePath>(entry.operand), menu));
            } else {
                menu->addAction(entry.title())->setEnabled(false);  // nothing to copy with outside the app
            }
            break;
        }
    }
    return menu;
}

void Actions::showContextMenu(const QPoint& position) {
    if (!outlineView_) return;
    // An empty QMenu still opens as an empty popup: only a menu with items is shown.
    std::unique_ptr<QMenu> menu(makeContextMenu(outlineView_->indexAt(position), outlineView_));
    if (!menu) return;
    // exec() returns only when the menu has closed, so the menu lives until then. The position is
    // in viewport coordinates, as scroll areas report it.
    menu->exec(outlineView_->viewport()->mapToGlobal(position));
}

// Works in two steps: first the entries that need no operand or an id, then those that need a
// path. An entry with the wrong kind of operand does nothing.
void Actions::perform(const MenuEntry& entry) {
    const FilePath* path = std::get_if<FilePath>(&entry.operand);
    const QUuid* id = std::get_if<QUuid>(&entry.operand);
    switch (entry.action) {
    case MenuAction::addLocation: return addLocationAction();
    case MenuAction::clearRecents: return clearRecentsAction();
    case MenuAction::removeLocation: if (id) removeLocationAction(*id); return;
    case MenuAction::saveAs: if (id) saveOpenDocAction(*id); return;
    case MenuAction::close: if (id) closeOpenDocAction(*id); return;
    default: break;
    }
    if (!path) return;
    switch (entry.action) {
    case MenuAction::newFile: return newFileInFolderAction(*path);
    case MenuAction::newFolder: return newFolderAction(*path);
    case MenuAction::customize: return changeIconAction(*path);
    case MenuAction::rename: return renameAction(*path);
    case MenuAction::reveal: return revealInFileManagerAction(*path);
    case MenuAction::moveToTrash: return moveToTrashAction(*path);
    case MenuAction::openInNewTab: return openInNewTabAction(*path);
    default: return;
    }
}

// Answers from the locations' trees, not from the disk. Each round goes one level down into the
// child that holds the item: for /v/a/b.md in location /v, the first round enters a and the second
// finds b.md, which has no child list, so the answer is false. An empty child list still means a
// folder, and an item found in no tree is not one.
bool Actions::isFolder(const FilePath& item) const {
    for (const BookmarkedLocation& location : workspace_.locationList().locations()) {
        if (location.url == item) return true;
        if (!item.isAtOrBelow(location.url)) continue;
        const QList<FileNode>* level = &location.fileTree;
        // Ends after a round that finds no child to enter; the next location is then tried.
        for (bool descended = true; descended;) {
            descended = false;
            for (const FileNode& node : *level) {
                if (node.url == item) return node.children.has_value();
                if (node.children && item.isAtOrBelow(node.url)) {
                    level = &*node.children;
                    descended = true;
                    break;
                }
            }
        }
    }
    return false;
}

// Made at the first need, so that the dialogs get the view set by then, and kept for later calls.
FileOperationPrompter& Actions::prompter() {
    if (!prompter_) prompter_ = std::make_shared<DialogFileOperationPrompter>(outlineView_);
    return *prompter_;
}

// ---- Header buttons

void Actions::addLocationAction() {
    workspace_.locationList().showOpenPanel();
}

void Actions::clearRecentsAction() {
    // The ids are collected first, because closing documents changes the list they come from.
    QList<QUuid> ids;
    for (const OpenDocument& document : workspace_.documentTabs().openDocuments()) ids << document.id;
    for (const QUuid& id : ids) {
        // One document that does not close stops everything: the recents stay and no signal is
        // sent, but documents closed before it remain closed.
        if (!workspace_.documentTabs().closeDocument(id)) return;
    }
    workspace_.recents().clearRecents();
    emit recentsCleared();
}

// ---- The actions

void Actions::newFileInFolderAction(const FilePath& folder) {
    const std::optional<QString> name = prompter().askName(
        FileOperationPrompter::kNewFile, QStringLiteral("Untitled.md"), -1, &FileOperations::newFileNameProblem);
    if (!name) return;
    // Opens the path createFile() gives back, not one built from the typed name; without a path
    // nothing opens.
    if (const std::optional<FilePath> created = workspace_.fileOperations().createFile(*name, folder))
        workspace_.documentTabs().openFile(*created);
}

void Actions::newFolderAction(const FilePath& folder) {
    const std::optional<QString> name = prompter().askName(
        FileOperationPrompter::kNewFolder, QStringLiteral("New Folder"), -1, &FileOperations::nameProblem);
    if (name) workspace_.fileOperations().createFolder(*name, folder);
}

void Actions::renameAction(const FilePath& item) {
    const QString current = item.fileName();
    // Typing replaces a note's name and keeps its extension, without which the note would leave the sidebar, the
    // switcher and the index; a folder's name is selected whole.
    const bool folder = isFolder(item);
    // For "Plan.md" the stem is 4 long and current.mid(4) is ".md". Typing "Meeting 3.5" thus
    // gives "Meeting 3.5.md", while "Plan.txt" is taken as typed.
    const qsizetype stem = FilePath::withoutExtension(current).size();
    const std::optional<QString> typed = prompter().askName(FileOperationPrompter::kRename, current,
                                                            folder ? current.size() : stem, &FileOperations::nameProblem);
    if (!typed) return;
    // A whole name typed over it (after Select All, say) keeps the note's extension too, unless it ends in one the
    // app takes as a note's ("Plan.txt"): a dot further on ("Meeting 3.5", "Plan v2.0") is part of the name, so a
    // rename never turns a note into a file the sidebar leaves out.
    const QString name = folder || isNoteFileName(*typed) ? *typed : *typed + current.mid(stem);
    // Compared after the extension is back, so typing just "Plan" for "Plan.md" renames nothing.
    if (name == current) return;
    workspace_.fileOperations().renameItem(item, name);
}

void Actions::revealInFileManagerAction(const FilePath& item) {
    if (!reveal_) reveal_ = FileManagerReveal::create();
    reveal_->reveal(item);
}

void Actions::moveToTrashAction(const FilePath& item) {
    if (!prompter().confirmTrash(item.fileName())) return;
    workspace_.fileOperations().trashItem(item);
}

void Actions::removeLocationAction(const QUuid& locationID) {
    // Looked up now: the record the menu was built from may be gone.
    for (const BookmarkedLocation& location : workspace_.locationList().locations()) {
        if (location.id == locationID) {
            // A copy, because removing the location can change the list that the reference points
            // into. The return ends the loop for the same reason.
            const BookmarkedLocation record = location;
            workspace_.locationList().removeLocation(record);
            return;
        }
    }
}

void Actions::openInNewTabAction(const FilePath& note) {
    workspace_.documentTabs().openFileInNewTab(note);
}

void Actions::saveOpenDocAction(const QUuid& documentID) {
    // The document must be the active one before its state is stashed, so it comes to the front
    // and stays there.
    if (!workspace_.documentTabs().activateDocument(documentID)) return;
    if (!workspace_.documentTabs().activeDocumentIndex()) return;
    workspace_.documentTabs().stashActiveDocument();
    // Asked again after the stash instead of reusing an earlier index.
    if (const std::optional<qsizetype> index = workspace_.documentTabs().activeDocumentIndex())
        workspace_.documentTabs().saveDocument(*index, false);
}

void Actions::closeOpenDocAction(const QUuid& documentID) {
    workspace_.documentTabs().closeDocument(documentID);
}

// ---- The folder icon and colour picker

IconPickerView* Actions::iconPopover() const { return iconPopover_; }

void Actions::changeIconAction(const FilePath& folder) {
    if (!outlineView_ || !clickedRow_.isValid()) return;
    const QRect rowRect = outlineView_->visualRect(clickedRow_);
    // The row's full-width strip in screen coordinates: a row at y = 40 in a viewport whose corner
    // is at (100, 200) starts at (100, 240).
    const QRect row(outlineView_->viewport()->mapToGlobal(QPoint(0, rowRect.top())),
                    QSize(outlineView_->viewport()->width(), rowRect.height()));
    const QString path = folder.path();
    // Gives no value for a folder without an entry, which keeps "none chosen" apart from a stored
    // choice.
    auto stored = [&](const QMap<QString, QString>& map) {
        const auto found = map.constFind(path);
        return found == map.constEnd() ? std::nullopt : std::optional<QString>(*found);
    };
    auto* state = new IconPickerState(stored(workspace_.decorations().folderIcons()),
                                      stored(workspace_.decorations().folderColors()));
    QPointer<Actions> self(this);
    // Each choice is stored at once; one made after the sidebar has gone is dropped.
    auto* picker = new IconPickerView(
        state,
        [self, path](const std::optional<QString>& icon) {
            if (!self) return;
            icon ? self->workspace_.decorations().setFolderIcon(*icon, path)
                 : self->workspace_.decorations().clearFolderIcon(path);
            emit self->folderLookChosen();
        },
        [self, path](const std::optional<QString>& color) {
            if (!self) return;
            color ? self->workspace_.decorations().setFolderColor(*color, path)
                  : self->workspace_.decorations().clearFolderColor(path);
            emit self->folderLookChosen();
        },
        outlineView_);
    // Closed before the new picker takes its place, so only one is open at a time.
    // iconPopoverDidClose() compares pointers, so a late close of the old one does not clear the
    // new.
    if (iconPopover_) iconPopover_->close();
    iconPopover_ = picker;
    connect(picker, &IconPickerView::closed, this, [this, picker] { iconPopoverDidClose(picker); });
    picker->showBeside(row);
}

void Actions::iconPopoverDidClose(IconPickerView* popover) {
    // Deleted later, because this runs from the picker's own closed signal and the sender must
    // survive it.
    popover->deleteLater();
    if (iconPopover_ == popover) iconPopover_ = nullptr;
    emit iconPickerClosed();
}

}  // namespace ombrel::FileExplorerOutlineView
