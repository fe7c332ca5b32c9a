/*
 * Builds the list of menu entries for a clicked row by visiting the row's variant with one
 * overload per kind. The overloads compose their lists from three small factories, so each entry
 * leaves with its type, action and operand settled, and nothing here runs an action. Titles are a
 * separate step: an entry derives its text from its type and action when asked.
 */
#include "app/navigation/SidebarContextMenu.h"

namespace ombrel::FileExplorerOutlineView {
namespace {

MenuEntry item(MenuAction action, MenuEntry::Operand operand = {}) {
    return MenuEntry{MenuEntry::Type::action, action, std::move(operand)};
}
// A default entry is already a separator. Its action stays at addLocation and means nothing, yet
// equality compares it, so separators have to be built alike to compare equal.
MenuEntry separator() { return MenuEntry{}; }
MenuEntry copySubmenu(const FilePath& note) { return MenuEntry{MenuEntry::Type::copySubmenu, {}, note}; }

// Has no catch-all overload, so a row kind that none of these accepts stops the build at
// std::visit rather than showing an empty menu.
struct EntriesFor {
    bool recentFilesEmpty;

    QList<MenuEntry> operator()(Section section) const {
        switch (section) {
        case Section::locations: return {item(MenuAction::addLocation)};
        case Section::tags: return {};
        case Section::recents: return recentFilesEmpty ? QList<MenuEntry>{} : QList{item(MenuAction::clearRecents)};
        }
        return {};
    }
    QList<MenuEntry> operator()(const LocationRow& location) const {
        const FilePath& root = location.url;
        // The file actions take the folder's path, but removal takes the location's id, so whoever
        // runs it must expect a QUuid there.
        return {item(MenuAction::newFile, root),  item(MenuAction::newFolder, root), separator(),
                item(MenuAction::customize, root), separator(), item(MenuAction::reveal, root),
                separator(), item(MenuAction::removeLocation, location.id)};
    }
    QList<MenuEntry> operator()(const FileNodeRow& node) const {
        const FilePath& url = node.url;
        if (node.isFolder) {
            return {item(MenuAction::newFile, url),   item(MenuAction::newFolder, url), separator(),
                    item(MenuAction::customize, url), separator(),
                    item(MenuAction::rename, url),    item(MenuAction::reveal, url),    separator(),
                    item(MenuAction::moveToTrash, url)};
        }
        // For /notes/a.md the string handed to fromPath is /notes/a.md/.., which means /notes only
        // when the dot-dot is folded as text; a file system lookup through a regular file fails.
        return {item(MenuAction::openInNewTab, url),
                item(MenuAction::newFile, FilePath::fromPath(url.path() + QStringLiteral("/.."))),  // its folder
                separator(),
                item(MenuAction::rename, url),
                item(MenuAction::reveal, url),
                copySubmenu(url),
                separator(),
                item(MenuAction::moveToTrash, url)};
    }
    QList<MenuEntry> operator()(const RecentFileRow& recent) const {
        return {item(MenuAction::openInNewTab, recent.url), item(MenuAction::reveal, recent.url),
                copySubmenu(recent.url)};
    }
    QList<MenuEntry> operator()(const OpenDocumentRow& document) const {
        // Without a file there is no path to reveal or copy, so both actions carry the document's
        // id. Close goes by id for saved documents too.
        if (!document.fileURL) return {item(MenuAction::saveAs, document.id), separator(), item(MenuAction::close, document.id)};
        return {item(MenuAction::reveal, *document.fileURL), copySubmenu(*document.fileURL), separator(),
                item(MenuAction::close, document.id)};
    }
    QList<MenuEntry> operator()(const TagEntryRow&) const { return {}; }
};

}  // namespace

QString menuTitle(MenuAction action) {
    switch (action) {
    case MenuAction::addLocation: return QStringLiteral("Add Location\u2026");
    case MenuAction::clearRecents: return QStringLiteral("Clear Recents");
    case MenuAction::newFile: return QStringLiteral("New File\u2026");
    case MenuAction::newFolder: return QStringLiteral("New Folder\u2026");
    case MenuAction::customize: return QStringLiteral("Customize\u2026");
    case MenuAction::rename: return QStringLiteral("Rename\u2026");
    case MenuAction::reveal: return QStringLiteral("Reveal in File Manager");
    case MenuAction::moveToTrash: return QStringLiteral("Move to Trash");
    case MenuAction::removeLocation: return QStringLiteral("Remove Location");
    case MenuAction::openInNewTab: return QStringLiteral("Open in New Tab");
    case MenuAction::saveAs: return QStringLiteral("Save As\u2026");
    case MenuAction::close: return QStringLiteral("Close");
    }
    return {};
}

QString MenuEntry::title() const {
    switch (type) {
    case Type::action: return menuTitle(action);
    case Type::copySubmenu: return QStringLiteral("Copy");
    case Type::separator: return {};
    }
    return {};
}

QList<MenuEntry> contextMenuEntries(const OutlineItem::Kind* row, bool recentFilesEmpty) {
    if (!row) return {item(MenuAction::addLocation)};
    return std::visit(EntriesFor{recentFilesEmpty}, *row);
}

}  // namespace ombrel::FileExplorerOutlineView
