// The sidebar outline's coordinator: it decides when the rows are built again, keeps the expansion the user left,
// follows the active document with the selection and opens what a selected row stands for. It wires four
// pieces that do the rest: the row builder (rows from the workspace's values), the index reader (tags and
// categories, read off this thread), the drop controller and the actions (context menu, file operations, header
// buttons, icon picker).
//
// A reload publishes the builder's rows to the model in one layout change. The 0.25 s timer of the sidebar calls
// refreshIfNeeded(), which reloads only when its change test (counts, trees, active document, index revision,
// a tag list that landed) sees a difference. A moved index revision starts a tag read; the list shows at the
// reload after it lands.
//
// Main thread only.
#pragma once

#include "app/navigation/FileExplorerOutlineActions.h"
#include "app/navigation/FileExplorerOutlineDropController.h"
#include "app/navigation/FileExplorerOutlineIndexReader.h"
#include "app/navigation/FileExplorerOutlineRowBuilder.h"
#include "app/navigation/FileExplorerOutlineView.h"
#include "app/navigation/FlatSectionOutlineView.h"
#include "app/navigation/SidebarOutlineModel.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <optional>

namespace ombrel {

class AppBus;
class WorkspaceManager;

namespace FileExplorerOutlineView {

class Coordinator final : public QObject {
    Q_OBJECT
public:
    // The stored expansion: a compact JSON array of the expanded rows' persistent identifiers.
    static constexpr const char* kExpansionKey = "NSOutlineView Items ParvaneSidebarOutline";
    static constexpr const char* kSmartCategoriesKey = "ombrel.smartCategories.enabled.v1";

    using TagCount = FileExplorerOutlineView::TagCount;

    // A tag row clicked or entered with Return is announced on `bus`.
    Coordinator(WorkspaceManager& workspace, AppBus& bus, QObject* parent = nullptr);
    ~Coordinator() override;

    WorkspaceManager& workspace() const { return workspace_; }
    SidebarOutlineModel* model() const { return model_; }
    FlatSectionOutlineView* outlineView() const { return outlineView_; }
    // The view the coordinator serves; the sidebar sets it once, after giving the view the model.
    void setOutlineView(FlatSectionOutlineView* view);

    // The four pieces.
    const RowBuilder& rows() const { return rows_; }
    IndexReader& indexReader() { return indexReader_; }
    DropController& drops() { return drops_; }
    Actions& actions() { return actions_; }

    // ---- Loading
    // The full load: the data, the first expansion, the selection, a fresh change snapshot. Nothing without a view.
    void reload();
    // Reloads when the change test sees a difference (the sidebar's 0.25 s timer).
    void refreshIfNeeded();
    // The change test: true when anything it watches moved since the last call; starts a tag read when the index
    // revision moved; always stores the new snapshot.
    bool detectChanges();
    // Categories were written without an indexing pass, which the change test cannot see (the user chose one
    // in the Smart Categories panel, a categoriser stored one): the dots are read again.
    void categoriesWritten();

    // ---- Rows
    // The tag list the next reload shows.
    const QList<TagCount>& cachedTags() const { return cachedTags_; }
    OutlineItem* sectionItem(Section section) const { return rows_.sectionItem(section); }
    // Whether the RECENTS header shows its clear button.
    bool showsClearRecentsButton() const { return clearRecentsButtonShown_; }

    // ---- Persistent identifiers ("section:TAGS", "node:/path", ...)
    static QString persistentID(const OutlineItem* item);
    // The row an identifier names in the last reload, or null.
    OutlineItem* itemForPersistentID(const QString& identifier) const;

    // ---- Selection
    // Selects the row of the active document (tree row, else its RECENTS row) without opening anything; a row of
    // it already selected stays. With no row of it in view, no other note's row stays selected.
    void syncSelection();

    // Whether a note, recent-file or open-document row shows the active document.
    bool standsForActiveDocument(const OutlineItem& item) const;

    // ---- Looks
    // The tint of a path: its own folder colour, else the nearest coloured folder above it (20 levels at most).
    std::optional<QColor> folderTint(const FilePath& url) const;
    // The symbol of a location or folder row: its stored icon, else "folder".
    QString folderSymbol(const FilePath& folder) const;

signals:
    // Return on a note's row, or Tab: the keyboard goes from the sidebar to the shown document.
    void keyboardToDocumentRequested();

private:
    // Shows what a note, recent-file or open-document row stands for (a note in a new tab when asked); false
    // when nothing was shown.
    bool openRow(const OutlineItem& item, bool inNewTab);
    // Announces a tag row's list (the switcher filtered to the tag); false for any other row.
    bool openTagList(const OutlineItem& item);
    void reloadData();
    void tagsLanded(const QList<TagCount>& tags);
    // Asks the reader for the categories of the vaults at their current revisions.
    void updateCategories();

    // Expansion
    void applyFirstExpansion();
    void scheduleExpansionWrite();
    void writeExpansion();

    WorkspaceManager& workspace_;
    AppBus& bus_;
    SidebarOutlineModel* model_ = nullptr;
    QPointer<FlatSectionOutlineView> outlineView_;
    RowBuilder rows_;
    IndexReader indexReader_;
    DropController drops_;
    Actions actions_;

    QList<TagCount> cachedTags_;
    // A tag list landed that differs from the one before: the next change test reports it.
    bool tagsChanged_ = false;
    // The tag read the first load started has not landed yet.
    bool firstLoadTagsPending_ = false;
    // The tags waiting to be shown are the first load's: TAGS then takes the first load's expansion instead of
    // opening as a section that just appeared.
    bool landedTagsAreFirstLoads_ = false;

    qint64 lastVaultRevision_ = 0;
    bool hadTagsBefore_ = false;
    qsizetype lastLocationCount_ = 0;
    qsizetype lastRecentCount_ = 0;
    qsizetype lastOpenDocCount_ = 0;
    size_t lastRecentsHash_ = 0;  // what the RECENTS rows name, in their order
    bool selectionInRecents_ = false;  // the active document's row in RECENTS was selected before a reload
    size_t lastLocationTreeHash_ = 0;
    std::optional<QUuid> lastActiveDocumentID_;
    bool hasLoadedOnce_ = false;
    bool isProgrammaticSelection_ = false;
    std::optional<FilePath> syncedFile_;  // the active document's file when the selection last followed it
    bool clearRecentsButtonShown_ = false;

    // Every replaced tree comes with the workspace's locationsChanged; only then is the tree hash worth taking.
    bool treesChanged_ = true;
    size_t currentTreeHash_ = 0;

    // The first load's expansion, applied per location when its tree first arrives.
    bool expandEverything_ = false;
    QStringList pendingExpansion_;    // stored identifiers not applied yet
    QSet<QUuid> expandedLocations_;   // locations whose first expansion ran
    QSet<QUuid> seenLocations_;       // locations whose row got its first expansion
    bool sectionsExpanded_ = false;
    bool restoringExpansion_ = false;
    bool expansionWriteQueued_ = false;
};

}  // namespace FileExplorerOutlineView
}  // namespace ombrel
