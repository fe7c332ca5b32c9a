// The app's central model, one instance per process on the main thread: the sidebar's folders, the recent
// files, the open documents (tabs) with the mirror of the active one, saving and autosave, and the
// unsaved-changes review. It is a façade over pieces of their own, which subsystems may also use directly:
// the locations with their trees, watches and index driver (LocationList, IndexDriver), the open documents
// (DocumentTabs), the recent files (RecentFiles), the folder decorations (FolderDecorations) and the file
// operations (FileOperations). It only forwards; the pieces share one change batching (WorkspaceChanges), so
// its change signals fire once an operation has finished its state changes, in the fields' declaration order.
// Creating it restores the previous run from the preferences: flags, folder decorations, locations (each with
// its folder watch and index; its tree follows from the background a moment later), recent files, and a new
// or the last open document.
#pragma once

#include "app/platform/FilePath.h"
#include "app/workspace/AccessLedger.h"
#include "app/workspace/BookmarkedLocation.h"
#include "app/workspace/DocumentTabs.h"
#include "app/workspace/FileOperations.h"
#include "app/workspace/FolderDecorations.h"
#include "app/workspace/LocationList.h"
#include "app/workspace/OpenDocument.h"
#include "app/workspace/RecentFiles.h"
#include "app/workspace/WorkspaceChanges.h"
#include "app/workspace/WorkspaceServices.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ombrel {

class VaultIndex;

class WorkspaceManager final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentFileText READ currentFileText WRITE setCurrentFileText NOTIFY currentFileTextChanged)
    Q_PROPERTY(QString lastSavedText READ lastSavedText NOTIFY lastSavedTextChanged)
    Q_PROPERTY(bool isDirty READ isDirty NOTIFY isDirtyChanged)
    Q_PROPERTY(qint64 nextUntitledNumber READ nextUntitledNumber NOTIFY nextUntitledNumberChanged)
    Q_PROPERTY(bool isSidebarVisible READ isSidebarVisible WRITE setSidebarVisible NOTIFY isSidebarVisibleChanged)
    Q_PROPERTY(bool showHiddenFiles READ showHiddenFiles NOTIFY showHiddenFilesChanged)
    Q_PROPERTY(qint64 vaultIndexRevision READ vaultIndexRevision NOTIFY vaultIndexRevisionChanged)

public:
    // User-default keys. "lastOpenFileURL" and "recentBookmarks" hold bookmark bytes, not paths.
    static constexpr const char* kLocationBookmarksKey = LocationList::kLocationBookmarksKey;
    static constexpr const char* kRecentBookmarksKey = RecentFiles::kRecentBookmarksKey;
    static constexpr const char* kLastOpenFileKey = RecentFiles::kLastOpenFileKey;
    static constexpr const char* kSidebarVisibleKey = LocationList::kSidebarVisibleKey;
    static constexpr const char* kShowHiddenFilesKey = LocationList::kShowHiddenFilesKey;
    static constexpr const char* kFolderIconsKey = FolderDecorations::kFolderIconsKey;
    static constexpr const char* kFolderColorsKey = FolderDecorations::kFolderColorsKey;
    static constexpr const char* kLaunchBehaviorKey = "launchBehavior";

    static constexpr int kAutosaveDelayMs = DocumentTabs::kAutosaveDelayMs;
    static constexpr int kSaveRetryDelayMs = DocumentTabs::kSaveRetryDelayMs;
    static constexpr int kMaxRecentFiles = RecentFiles::kMaxRecentFiles;

    // Restores the previous run before it returns.
    explicit WorkspaceManager(WorkspaceServices services, QObject* parent = nullptr);
    ~WorkspaceManager() override;

    // The process's instance with the production services; created on first use on the main thread.
    static WorkspaceManager& shared();

    const WorkspaceServices& services() const { return services_; }

    // ---- The pieces
    LocationList& locationList() { return locations_; }
    IndexDriver& indexDriver() { return locations_.indexDriver(); }
    DocumentTabs& documentTabs() { return documents_; }
    RecentFiles& recents() { return recents_; }
    FolderDecorations& decorations() { return decorations_; }
    FileOperations& fileOperations() { return fileOperations_; }

    // ---- Observed fields
    const QList<BookmarkedLocation>& locations() const { return locations_.locations(); }
    const QList<FilePath>& recentFiles() const { return recents_.recentFiles(); }
    const std::optional<FilePath>& currentFileURL() const { return documents_.currentFileURL(); }
    const QString& currentFileText() const { return documents_.currentFileText(); }
    bool isDirty() const { return documents_.isDirty(); }
    ViewMode currentViewMode() const { return documents_.currentViewMode(); }
    const QList<OpenDocument>& openDocuments() const { return documents_.openDocuments(); }
    const std::optional<QUuid>& activeDocumentID() const { return documents_.activeDocumentID(); }
    qint64 nextUntitledNumber() const { return documents_.nextUntitledNumber(); }
    bool isSidebarVisible() const { return locations_.isSidebarVisible(); }
    bool showHiddenFiles() const { return locations_.showHiddenFiles(); }
    const QString& lastSavedText() const { return documents_.lastSavedText(); }
    qint64 vaultIndexRevision() const { return locations_.indexDriver().vaultIndexRevision(); }
    const QMap<QString, QString>& folderIcons() const { return decorations_.folderIcons(); }
    const QMap<QString, QString>& folderColors() const { return decorations_.folderColors(); }

    // Not observed: views watch vaultIndexRevision. Kept in insertion order, so "the first vault" is stable.
    const std::vector<std::pair<QUuid, std::shared_ptr<VaultIndex>>>& vaultIndexes() const {
        return locations_.indexDriver().vaultIndexes();
    }
    // The open indexes in the sidebar's order, so that every walk over the vaults is the same from run to run.
    std::vector<std::shared_ptr<VaultIndex>> vaultsInSidebarOrder() const { return locations_.vaultsInSidebarOrder(); }
    // The revision of one location's index: moves only for that location (vaultRevisionChanged).
    qint64 vaultRevision(const QUuid& locationID) const { return locations_.indexDriver().vaultRevision(locationID); }
    // Lower-cased file names, vault-relative paths and paths without their extension of every indexed note of
    // every location; follows each pass from the background (noteNamesChanged).
    const QSet<QString>& noteNames() const { return locations_.indexDriver().noteNames().all(); }
    const QSet<FilePath>& accessedURLs() const { return access_.accessedURLs(); }
    // The locations whose folders are being watched.
    const QSet<QUuid>& fsStreams() const { return locations_.fsStreams(); }
    // Indexing passes queued or running whose end has not yet moved vaultIndexRevision.
    int passesInFlight() const { return locations_.indexDriver().passesInFlight(); }
    bool isAutosavePending() const { return documents_.isAutosavePending(); }

    // The editor's binding writes the text here; the document view then calls currentTextDidChange().
    void setCurrentFileText(const QString& text) { documents_.setCurrentFileText(text); }
    // The shell's Editor and Preview commands.
    void setCurrentViewMode(ViewMode mode) { documents_.setCurrentViewMode(mode); }
    // The shell's sidebar toggle (it stores the flag itself).
    void setSidebarVisible(bool visible) { locations_.setSidebarVisible(visible); }

    // ---- The mirror of the active tab
    std::optional<qsizetype> activeDocumentIndex() const { return documents_.activeDocumentIndex(); }
    void makeActive(const OpenDocument& document) { documents_.makeActive(document); }
    void loadActiveDocumentState() { documents_.loadActiveDocumentState(); }
    void stashActiveDocument() { documents_.stashActiveDocument(); }
    // Asks the editor to hand over its pending text; callable from any thread except one the main thread is
    // waiting for. Returns after the editor's observer has run.
    void flushEditorBuffer() { documents_.flushEditorBuffer(); }

    // ---- Locations
    // Adds the folder as the last location. False when it already is one (same cleaned path) or cannot be
    // bookmarked or accessed.
    bool addLocation(const FilePath& folder) { return locations_.addLocation(folder); }
    // Takes the record, not its position: callers look it up by id. Tabs and recents of its files stay.
    void removeLocation(const BookmarkedLocation& location) { locations_.removeLocation(location); }
    // Stores the location list and rewrites the vault list file.
    void saveLocations() { locations_.saveLocations(); }
    // Whether an access this instance started covers the path: it is that path or lies below it.
    bool isCoveredByAccess(const FilePath& path) const { return access_.isCoveredByAccess(path); }
    // Opens the chosen file, or adds the chosen folder and then shows the sidebar and the app.
    void showOpenPanel() { locations_.showOpenPanel(); }
    void revealSidebar() { locations_.revealSidebar(); }
    void writeVaultList() { locations_.writeVaultList(); }

    // ---- Folder watching and the index driver
    void startWatching(const BookmarkedLocation& location) { locations_.startWatching(location); }
    void stopWatching(const QUuid& locationID) { locations_.stopWatching(locationID); }
    void stopAllWatching() { locations_.stopAllWatching(); }
    // Brings the location's tree up to date in the background and starts a pass; nothing when the location is
    // gone.
    void refreshLocation(const QUuid& locationID, const FolderChanges& changes = FolderChanges::all()) {
        locations_.refreshLocation(locationID, changes);
    }
    void createVaultIndex(const BookmarkedLocation& location) { indexDriver().createVaultIndex(location); }
    // Queues one pass in the background; vaultIndexRevision moves when it ends, also when there was no store.
    void reindexInBackground(const std::shared_ptr<VaultIndex>& store) { indexDriver().reindexInBackground(store); }
    void reindexAll() { indexDriver().reindexAll(); }
    void toggleShowHiddenFiles() { locations_.toggleShowHiddenFiles(); }

    // ---- The embedding schedule
    // Runs the first embedding pass after the schedule's first delay, then each next one its period after the
    // previous one ended. Called once, when the app has finished launching.
    void startEmbeddingSchedule() { indexDriver().startEmbeddingSchedule(); }
    // Embeds what changed in every vault, in the sidebar's order, on a low-priority thread, then logs a line per
    // vault that had work and emits embeddingPassFinished(reason).
    void reindexEmbeddings(const QString& reason) { indexDriver().reindexEmbeddings(reason); }

    // ---- Recent files, last open file, folder icons and colours
    void addRecent(const FilePath& file) { recents_.addRecent(file); }
    void saveRecentFiles() { recents_.saveRecentFiles(); }
    void saveLastOpenFile(const FilePath& file) { recents_.saveLastOpenFile(file); }
    void clearRecents() { recents_.clearRecents(); }
    void setFolderIcon(const QString& iconName, const QString& folderPath) {
        decorations_.setFolderIcon(iconName, folderPath);
    }
    void clearFolderIcon(const QString& folderPath) { decorations_.clearFolderIcon(folderPath); }
    void setFolderColor(const QString& colorName, const QString& folderPath) {
        decorations_.setFolderColor(colorName, folderPath);
    }
    void clearFolderColor(const QString& folderPath) { decorations_.clearFolderColor(folderPath); }

    // ---- Open documents and tabs. False only when the operation did not complete.
    bool openFile(const FilePath& file) { return documents_.openFile(file); }
    bool openFileInNewTab(const FilePath& file) { return documents_.openFileInNewTab(file); }
    bool newUntitledDocument() { return documents_.newUntitledDocument(); }
    bool newDocument(const QString& content) { return documents_.newDocument(content); }
    bool activateDocument(const QUuid& id) { return documents_.activateDocument(id); }
    void selectNextDocument() { documents_.selectNextDocument(); }
    void selectPreviousDocument() { documents_.selectPreviousDocument(); }
    void removeDocument(const QUuid& id) { documents_.removeDocument(id); }
    std::optional<QString> readFile(const FilePath& file) { return documents_.readFile(file); }
    void bringAppToFront() { documents_.bringAppToFront(); }

    // ---- Saving and autosave
    void currentTextDidChange() { documents_.currentTextDidChange(); }
    void scheduleAutosave() { documents_.scheduleAutosave(); }
    bool flushPendingAutosave() { return documents_.flushPendingAutosave(); }
    bool saveDocument(qsizetype position, bool closing) { return documents_.saveDocument(position, closing); }
    bool saveUntitledWithPanel(qsizetype position, bool closing) {
        return documents_.saveUntitledWithPanel(position, closing);
    }
    SaveChoice confirmSaveChanges(const OpenDocument& document) { return documents_.confirmSaveChanges(document); }

    // ---- Closing and the unsaved-changes review
    bool closeDocument(const QUuid& id) { return documents_.closeDocument(id); }
    void discardChanges(const QUuid& id) { documents_.discardChanges(id); }
    bool reviewUnsavedDocuments() { return documents_.reviewUnsavedDocuments(); }
    bool confirmTermination() { return documents_.confirmTermination(); }

    // ---- The shown document changed on disk
    // Takes text already in the shown file (another program's, or an accepted proposal's) as both its current and
    // its saved text.
    void applyExternalChange(const QString& text) { documents_.applyExternalChange(text); }

    // ---- File operations of the sidebar and the quick switcher. Failures are logged and give none or false;
    // none of them refreshes a tree or an index: the folder watch reports the change.
    // An empty note "<name>.md" (".md" is not added twice); never replaces anything.
    std::optional<FilePath> createFile(const QString& name, const FilePath& folder) {
        return fileOperations_.createFile(name, folder);
    }
    std::optional<FilePath> createFolder(const QString& name, const FilePath& parent) {
        return fileOperations_.createFolder(name, parent);
    }
    // Tabs, the current file and the recent files at or below the item follow it, as for a move.
    std::optional<FilePath> renameItem(const FilePath& item, const QString& newName) {
        return fileOperations_.renameItem(item, newName);
    }
    // Tabs with unsaved edits at or below the item are asked about first; Cancel keeps everything. Then every
    // tab at or below the item closes, and the recent files at or below it are forgotten.
    bool trashItem(const FilePath& item) { return fileOperations_.trashItem(item); }
    std::optional<FilePath> moveItem(const FilePath& item, const FilePath& destinationFolder) {
        return fileOperations_.moveItem(item, destinationFolder);
    }

    // ---- Linking an unlinked mention
    using TextRange = DocumentTabs::TextRange;
    // Rewrites the first mention of `mention` on `line` (1-based, lines counted at line feeds) of the note as
    // a link to `target`, saves the note and updates its tab. False when nothing was rewritten, and always for
    // a note outside every location: a link is never written into a folder that is not open.
    bool linkUnlinkedMention(const FilePath& source, const QString& mention, const QString& target, qint64 line);
    static std::optional<QString> replaceMention(const QString& text, qint64 line, const QString& mention,
                                                 const QString& target) {
        return DocumentTabs::replaceMention(text, line, mention, target);
    }
    // The index's mention rule (firstMention) over `line` taken as a whole text: a whole word, letter case
    // ignored under full case folding, outside links, code, math, markup, URLs and tags.
    static std::optional<TextRange> firstUnlinkedOccurrence(const QString& mention, const QString& line) {
        return DocumentTabs::firstUnlinkedOccurrence(mention, line);
    }

signals:
    void locationsChanged();
    void recentFilesChanged();
    void currentFileURLChanged();
    void currentFileTextChanged();
    void isDirtyChanged();
    void currentViewModeChanged();
    void openDocumentsChanged();
    void activeDocumentIDChanged();
    void nextUntitledNumberChanged();
    void isSidebarVisibleChanged();
    void showHiddenFilesChanged();
    void fsStreamsChanged();
    void lastSavedTextChanged();
    void vaultIndexRevisionChanged();
    void folderIconsChanged();
    void folderColorsChanged();
    // The editor answers by writing its whole text into currentFileText before returning; connect directly.
    void flushEditorBufferRequested();
    // Asks the shell to show the document window and bring the app to the front; sent after the current work.
    void bringToFrontRequested();
    // Asks the shell to show the sidebar pane without animation; the workspace sets and stores the flag itself.
    void sidebarPaneRequested();
    // A file the workspace has just written (the after-save categoriser listens); sent after the current work.
    void fileSaved(const ombrel::FilePath& file);
    void embeddingPassFinished(const QString& reason);
    // After vaultIndexRevisionChanged, for each location whose own index revision moved.
    void vaultRevisionChanged(const QUuid& locationID);
    void noteNamesChanged();

private:
    // The launch restore, in its order: flags, folder decorations, locations, recent files, then a new untitled
    // document or the file opened last.
    void restoreLaunchState();

    WorkspaceServices services_;
    WorkspaceChanges changes_;
    AccessLedger access_;  // stops its accesses last, after the pieces that use them are gone
    RecentFiles recents_;
    DocumentTabs documents_;
    LocationList locations_;
    FolderDecorations decorations_;
    FileOperations fileOperations_;
};

}  // namespace ombrel
