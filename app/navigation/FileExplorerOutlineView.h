// The sidebar outline's types: its three sections and the row object every row of the outline is. A row
// object keeps only its kind's key data and the child rows the last reload gave it; the row builder
// (FileExplorerOutlineRowBuilder.h) hands out the same object for the same thing across reloads, which is what
// keeps rows expanded and selected while the trees under them are rebuilt.
#pragma once

#include "app/platform/FilePath.h"

#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace ombrel {
class SidebarOutlineModel;
}

namespace ombrel::FileExplorerOutlineView {

// In the order they show.
enum class Section { locations, tags, recents };
inline constexpr std::array<Section, 3> kAllSections = {Section::locations, Section::tags, Section::recents};

// "LOCATIONS", "TAGS", "RECENTS": also the header titles.
QString rawValue(Section section);
// Exact match only.
std::optional<Section> sectionFromRawValue(const QString& raw);

// The folder an absolute path lies in; "/" for a path directly under the root.
QString parentPath(const QString& path);

// A sidebar folder.
struct LocationRow {
    QUuid id;
    FilePath url;
};
// A folder or note of a location's tree.
struct FileNodeRow {
    QString name;
    FilePath url;
    bool isHidden = false;
    bool isFolder = false;
};
// A recently opened note that is not open.
struct RecentFileRow {
    FilePath url;
};
// An open tab.
struct OpenDocumentRow {
    QUuid id;
    std::optional<FilePath> fileURL;  // none: untitled
    QString displayName;
};
// A tag with the number of notes that carry it, summed over the vaults.
struct TagEntryRow {
    QString tag;
    std::int64_t count = 0;
};

class OutlineItem {
public:
    using Kind = std::variant<Section, LocationRow, FileNodeRow, RecentFileRow, OpenDocumentRow, TagEntryRow>;

    explicit OutlineItem(Kind kind) : kind(std::move(kind)) {}
    OutlineItem(const OutlineItem&) = delete;
    OutlineItem& operator=(const OutlineItem&) = delete;

    Kind kind;

    template <class T>
    const T* as() const {
        return std::get_if<T>(&kind);
    }
    bool isSection() const { return as<Section>(); }
    bool isFolder() const;
    bool isNote() const;
    // Headers, locations and folders, also when they hold nothing.
    bool isExpandable() const;
    // Notes, recent files, open documents and tags.
    bool isSelectable() const;
    // Location, tree row, recent file, open document with a file; none for headers, tags and untitled documents.
    std::optional<FilePath> fileURL() const;

    // The row's place as the last published reload left it. A row the last reload did not show keeps what it
    // had; the model never hands such a row out.
    OutlineItem* parent() const { return parent_; }
    const std::vector<OutlineItem*>& children() const { return children_; }
    int row() const { return row_; }
    // 0 for a header, 1 for the rows directly under one, and so on.
    int level() const;

private:
    friend class ombrel::SidebarOutlineModel;
    OutlineItem* parent_ = nullptr;
    std::vector<OutlineItem*> children_;
    int row_ = 0;
    bool shown_ = false;  // whether the last published reload shows it
};

}  // namespace ombrel::FileExplorerOutlineView
