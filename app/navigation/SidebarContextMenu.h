// What the sidebar's context menu offers on each kind of row, as plain data: the builder is a pure function of
// the row (or none, for a click below the rows) and whether there are recent files, so every row kind can be
// checked without opening a popup. Each entry carries its operand; the coordinator turns the list into a
// QMenu and runs the chosen action on the operand.
#pragma once

#include "app/navigation/FileExplorerOutlineView.h"
#include "app/platform/FilePath.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <variant>

namespace ombrel::FileExplorerOutlineView {

enum class MenuAction {
    addLocation,
    clearRecents,
    newFile,
    newFolder,
    customize,
    rename,
    reveal,
    moveToTrash,
    removeLocation,
    openInNewTab,
    saveAs,
    close,
};

// "Add Location…", "Clear Recents", "New File…", ...
QString menuTitle(MenuAction action);

struct MenuEntry {
    enum class Type { action, separator, copySubmenu };
    using Operand = std::variant<std::monostate, FilePath, QUuid>;

    Type type = Type::separator;
    MenuAction action = MenuAction::addLocation;  // for Type::action
    Operand operand;                              // a path, an id, or nothing; the note's path for the Copy submenu

    // The item's title; "Copy" for the submenu, empty for a separator.
    QString title() const;
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// The items for `row`; null: the click hit no row. Empty when nothing is offered (TAGS, tags, an empty RECENTS).
QList<MenuEntry> contextMenuEntries(const OutlineItem::Kind* row, bool recentFilesEmpty);

}  // namespace ombrel::FileExplorerOutlineView
