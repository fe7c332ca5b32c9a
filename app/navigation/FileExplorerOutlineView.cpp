/*
 * Answers what an outline row is and where it sits. The kind questions test which alternative the
 * row's variant holds, with isFolder and isNote splitting tree rows by their flag, and level()
 * follows the parent links. The section names convert both ways through rawValue, so the two
 * directions cannot disagree.
 */
#include "app/navigation/FileExplorerOutlineView.h"

namespace ombrel::FileExplorerOutlineView {

QString rawValue(Section section) {
    switch (section) {
    case Section::locations: return QStringLiteral("LOCATIONS");
    case Section::tags: return QStringLiteral("TAGS");
    case Section::recents: return QStringLiteral("RECENTS");
    }
    return {};
}

std::optional<Section> sectionFromRawValue(const QString& raw) {
    for (Section section : kAllSections) {
        if (rawValue(section) == raw) return section;
    }
    return std::nullopt;
}

QString parentPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    // /v/a.md has its last slash at 2 and gives /v; /a.md has it at 0 and gives the root, as does
    // a path without a slash (-1).
    if (slash <= 0) return QStringLiteral("/");
    return path.left(slash);
}

bool OutlineItem::isFolder() const {
    const auto* node = as<FileNodeRow>();
    return node && node->isFolder;
}

bool OutlineItem::isNote() const {
    const auto* node = as<FileNodeRow>();
    return node && !node->isFolder;
}

bool OutlineItem::isExpandable() const { return isSection() || as<LocationRow>() || isFolder(); }

bool OutlineItem::isSelectable() const {
    return isNote() || as<RecentFileRow>() || as<OpenDocumentRow>() || as<TagEntryRow>();
}

std::optional<FilePath> OutlineItem::fileURL() const {
    if (const auto* location = as<LocationRow>()) return location->url;
    if (const auto* node = as<FileNodeRow>()) return node->url;
    if (const auto* recent = as<RecentFileRow>()) return recent->url;
    // An untitled document passes on its empty optional.
    if (const auto* document = as<OpenDocumentRow>()) return document->fileURL;
    return std::nullopt;
}

int OutlineItem::level() const {
    int level = 0;
    for (const OutlineItem* up = parent_; up; up = up->parent_) ++level;
    return level;
}

}  // namespace ombrel::FileExplorerOutlineView
