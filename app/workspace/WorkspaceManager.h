// The app's central model: the sidebar's folders, the recent files, the open documents (tabs) with the mirror
// of the active one, saving and autosave, and the unsaved-changes review. One instance per process, on the
// main thread; views observe its change signals, which fire once an operation has finished its state changes.
// Creating it restores the previous run from the preferences: flags, folder decorations, locations (each with
// its folder watch and index; its tree follows from the background a moment later), recent files, and a new
// or the last open document.
#pragma once

#include "app/platform/FilePath.h"
#include "app/workspace/BookmarkedLocation.h"
#include "app/workspace/OpenDocument.h"
#include "app/workspace/WorkspaceServices.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <cstdint>
#include <functional>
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
    static constexpr const char* kLocationBookmarksKey = "locationBookmarks";
    static constexpr const char* kRecentBookmarksKey = "recentBookmarks";
    static constexpr const char* kLastOpenFileKey = "lastOpenFileURL";
    static constexpr const char* kSidebarVisibleKey = "sidebarVisible";
    static constexpr const char* kShowHiddenFilesKey = "showHiddenFiles";
    static constexpr const char* kFolderIconsKey = "folderIcons";
    static constexpr const char* kFolderColorsKey = "folderColors";
    static constexpr const char* kLaunchBehaviorKey = "launchBehavior";

    static constexpr int kAutosaveDelayMs = 1000;
    static constexpr int kMaxRecentFiles = 5;

    // Restores the previous run before it returns.
    explicit WorkspaceManager(WorkspaceServices services, QObject* parent = nullptr);
    ~WorkspaceManager() override;

    // The process's instance with the production services; created on first use on the main thread.
    static WorkspaceManager& shared();

    const WorkspaceServices& services() const { return services_; }

    // ---- Observed fields
    const QList<BookmarkedLocation>& locations() const { return locations_; }
    const QList<FilePath>& recentFiles() const { return recentFiles_; }
    const std::optional<FilePath>& currentFileURL() const { return currentFileURL_; }
    const QString& currentFileText() const { return currentFileText_; }
    bool isDirty() const { return isDirty_; }
    ViewMode currentViewMode() const { return currentViewMode_; }
    const QList<OpenDocument>& openDocuments() const { return openDocuments_; }
    const std::optional<QUuid>& activeDocumentID() const { return activeDocumentID_; }
    qint64 nextUntitledNumber() const { return nextUntitledNumber_; }
    bool isSidebarVisible() const { return isSidebarVisible_; }
    bool showHiddenFiles() const { return showHiddenFiles_; }
    const QString& lastSavedText() const { return lastSavedText_; }
    qint64 vaultIndexRevision() const { return vaultIndexRevision_; }
    const QMap<QString, QString>& folderIcons() const { return folderIcons_; }
    const QMap<QString, QString>& folderColors() const { return folderColors_; }

    // Not observed: views watch vaultIndexRevision. Kept in insertion order, so "the first vault" is stable.
    const std::vector<std::pair<QUuid, std::shared_ptr<VaultIndex>>>& vaultIndexes() const { return vaultIndexes_; }
    // The open indexes in the sidebar's order, so that every walk over the vaults is the same from run to run.
    std::vector<std::shared_ptr<VaultIndex>> vaultsInSidebarOrder() const;
    const QSet<FilePath>& accessedURLs() const { return accessedURLs_; }
    // The locations whose folders are being watched.
    const QSet<QUuid>& fsStreams() const { return fsStreams_; }
    // Indexing passes queued or running whose end has not yet moved vaultIndexRevision.
    int passesInFlight() const { return passesInFlight_; }
    bool isAutosavePending() const { return autosaveTimer_.isActive(); }

    // The editor's binding writes the text here; the document view then calls currentTextDidChange().
    void setCurrentFileText(const QString& text);
    // The shell's Editor and Preview commands.
    void setCurrentViewMode(ViewMode mode);
    // The shell's sidebar toggle (it stores the flag itself).
    void setSidebarVisible(bool visible);

    // ---- The mirror of the active tab
    std::optional<qsizetype> activeDocumentIndex() const;
    void makeActive(const OpenDocument& document);
    void loadActiveDocumentState();
    void stashActiveDocument();
    // Asks the editor to hand over its pending text; callable from any thread except one the main thread is
    // waiting for. Returns after the editor's observer has run.
    void flushEditorBuffer();

    // ---- Locations
    // Adds the folder as the last location. False when it already is one (same cleaned path) or cannot be
    // bookmarked or accessed.
    bool addLocation(const FilePath& folder);
    // Takes the record, not its position: callers look it up by id. Tabs and recents of its files stay.
    void removeLocation(const BookmarkedLocation& location);
    // Stores the location list and rewrites the vault list file.
    void saveLocations();
    // Whether an access this instance started covers the path: it is that path or lies below it.
    bool isCoveredByAccess(const FilePath& path) const;
    // Opens the chosen file, or adds the chosen folder and then shows the sidebar and the app.
    void showOpenPanel();
    void revealSidebar();
    void writeVaultList();

    // ---- Folder watching and the index driver
    void startWatching(const BookmarkedLocation& location);
    void stopWatching(const QUuid& locationID);
    void stopAllWatching();
    // Rebuilds the location's tree and starts a pass; nothing when the location is gone.
    void refreshLocation(const QUuid& locationID);
    void createVaultIndex(const BookmarkedLocation& location);
    // Queues one pass in the background; vaultIndexRevision moves when it ends, also when there was no store.
    void reindexInBackground(const std::shared_ptr<VaultIndex>& store);
    void reindexAll();
    void toggleShowHiddenFiles();

    // ---- The embedding schedule
    // Runs the first embedding pass after the schedule's first delay, then each next one its period after the
    // previous one ended. Called once, when the app has finished launching.
    void startEmbeddingSchedule();
    // Embeds what changed in every vault, in the sidebar's order, on a low-priority thread, then logs a line per
    // vault that had work and emits embeddingPassFinished(reason).
    void reindexEmbeddings(const QString& reason);

    // ---- Recent files, last open file, folder icons and colours
    void addRecent(const FilePath& file);
    void saveRecentFiles();
    void saveLastOpenFile(const FilePath& file);
    void clearRecents();
    void setFolderIcon(const QString& iconName, const QString& folderPath);
    void clearFolderIcon(const QString& folderPath);
    void setFolderColor(const QString& colorName, const QString& folderPath);
    void clearFolderColor(const QString& folderPath);

    // ---- Open documents and tabs. False only when the operation did not complete.
    bool openFile(const FilePath& file);
    bool openFileInNewTab(const FilePath& file);
    bool newUntitledDocument();
    bool newDocument(const QString& content);
    bool activateDocument(const QUuid& id);
    void selectNextDocument();
    void selectPreviousDocument();
    void removeDocument(const QUuid& id);
    std::optional<QString> readFile(const FilePath& file);
    void bringAppToFront();

    // ---- Saving and autosave
    void currentTextDidChange();
    void scheduleAutosave();
    bool flushPendingAutosave();
    bool saveDocument(qsizetype position, bool closing);
    bool saveUntitledWithPanel(qsizetype position, bool closing);
    SaveChoice confirmSaveChanges(const OpenDocument& document);

    // ---- Closing and the unsaved-changes review
    bool closeDocument(const QUuid& id);
    void discardChanges(const QUuid& id);
    bool reviewUnsavedDocuments();
    bool confirmTermination();

    // ---- The shown document changed on disk
    // Takes text another program wrote into the shown file as both its current and its saved text.
    void applyExternalChange(const QString& text);

    // ---- File operations of the sidebar and the quick switcher. Failures are logged and give none or false;
    // none of them refreshes a tree or an index: the folder watch reports the change.
    // An empty note "<name>.md" (".md" is not added twice); never replaces anything.
    std::optional<FilePath> createFile(const QString& name, const FilePath& folder);
    std::optional<FilePath> createFolder(const QString& name, const FilePath& parent);
    // Tabs, the current file and the recent files at or below the item follow it, as for a move.
    std::optional<FilePath> renameItem(const FilePath& item, const QString& newName);
    // Tabs with unsaved edits at or below the item are asked about first; Cancel keeps everything. Then every
    // tab at or below the item closes.
    bool trashItem(const FilePath& item);
    std::optional<FilePath> moveItem(const FilePath& item, const FilePath& destinationFolder);

    // ---- Linking an unlinked mention
    struct TextRange {
        qsizetype position = 0;
        qsizetype length = 0;
        friend bool operator==(const TextRange&, const TextRange&) = default;
    };
    // Rewrites the first occurrence of `mention` outside a wiki link on `line` (1-based, lines counted at
    // line feeds) of the note as a link to `target`, saves the note and updates its tab. False when nothing
    // was rewritten.
    bool linkUnlinkedMention(const FilePath& source, const QString& mention, const QString& target, qint64 line);
    static std::optional<QString> replaceMention(const QString& text, qint64 line, const QString& mention,
                                                 const QString& target);
    // Letter case ignored under full case folding, as the index finds mentions (firstUnlinkedMention); an
    // occurrence only partly inside a link counts as unlinked.
    static std::optional<TextRange> firstUnlinkedOccurrence(const QString& mention, const QString& line);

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

private:
    // Observed fields, in declaration order; the order in which their signals fire.
    enum Field : unsigned {
        kLocations = 1u << 0,
        kRecentFiles = 1u << 1,
        kCurrentFileURL = 1u << 2,
        kCurrentFileText = 1u << 3,
        kIsDirty = 1u << 4,
        kCurrentViewMode = 1u << 5,
        kOpenDocuments = 1u << 6,
        kActiveDocumentID = 1u << 7,
        kNextUntitledNumber = 1u << 8,
        kIsSidebarVisible = 1u << 9,
        kShowHiddenFiles = 1u << 10,
        kFsStreams = 1u << 11,
        kLastSavedText = 1u << 12,
        kVaultIndexRevision = 1u << 13,
        kFolderIcons = 1u << 14,
        kFolderColors = 1u << 15,
    };

    // Held by every public operation: changes are collected and their signals sent when the outermost
    // operation ends (or just before a question or panel shows, when the state is consistent too).
    class ChangeBatch {
    public:
        explicit ChangeBatch(WorkspaceManager& wm) : wm_(wm) { ++wm_.batchDepth_; }
        ~ChangeBatch() {
            if (--wm_.batchDepth_ == 0) wm_.emitPendingChanges();
        }
        ChangeBatch(const ChangeBatch&) = delete;
        ChangeBatch& operator=(const ChangeBatch&) = delete;

    private:
        WorkspaceManager& wm_;
    };

    // What the user decided after a silent save of the active document failed.
    enum class FailedSaveOutcome { savedAs, dontSave, cancel };

    void markChanged(Field field) { pendingChanges_ |= field; }
    void emitPendingChanges();
    // Shows a question or panel: views first see the state so far, and work that runs inside the dialog's
    // event loop announces its own changes at once.
    void runModal(const std::function<void()>& show);

    template <typename T>
    void assign(T& field, const T& value, Field which) {
        if (field == value) return;
        field = value;
        markChanged(which);
    }
    // Texts compare under canonical equivalence; an equivalent text is still stored, silently.
    void assignText(QString& field, const QString& value, Field which);
    void setIsDirty(bool dirty) { assign(isDirty_, dirty, kIsDirty); }
    OpenDocument& documentAt(qsizetype position);  // marks openDocuments changed
    // The five mirror fields from a tab, in this order: file, text, saved text, dirty flag, view mode.
    void mirror(const OpenDocument& document);
    void mirrorSavedFile(const FilePath& file, const QString& written);

    std::optional<qsizetype> indexOfDocument(const QUuid& id) const;
    std::optional<qsizetype> indexOfFile(const FilePath& file) const;
    bool isActive(qsizetype position) const { return activeDocumentIndex() == position; }

    bool openFileInTab(const FilePath& file, bool inNewTab);
    bool createUntitledDocument(const QString& text, const QString& logPrefix);
    void selectDocumentAtOffset(qsizetype offset);
    void runAutosave();
    // Saves the document under a path the user picks. A path open in another tab is refused.
    bool saveDocumentWithPanel(const QUuid& id, const QString& proposedName, bool closing, bool wasUntitled);
    void scheduleAfterSave(const FilePath& file);
    FailedSaveOutcome askAfterFailedSave(const QUuid& id);
    bool review(bool discardOnDontSave);
    void setPersistedEntry(QMap<QString, QString>& map, const char* key, Field which, const QString& path,
                           const QString& name);
    void removePersistedEntry(QMap<QString, QString>& map, const char* key, Field which, const QString& path);
    void log(const QString& message) const;
    // Points every tab, the current file and the recent files at or below `item` to where it now is.
    void followMovedItem(const FilePath& item, const FilePath& target);

    // The launch restore, in its order.
    void restoreLaunchState();
    void loadLocations();
    void loadRecentFiles();
    void restoreLastOpenFile();
    std::optional<qsizetype> indexOfLocation(const QUuid& id) const;
    // Replaces the location's tree; a tree still being built in the background for it is then dropped.
    void setFileTree(BookmarkedLocation& location, QList<FileNode> tree);
    // Builds the location's tree off the main thread and sets it once built, unless it was replaced meanwhile.
    void buildTreeInBackground(const BookmarkedLocation& location);
    void adoptTree(const QUuid& locationID, quint64 build, QList<FileNode> tree);
    // The value saveLocations() stores under kLocationBookmarksKey.
    QByteArray encodedLocations() const;
    std::shared_ptr<VaultIndex> vaultIndexFor(const QUuid& locationID) const;
    void bumpVaultIndexRevision() { assign(vaultIndexRevision_, vaultIndexRevision_ + 1, kVaultIndexRevision); }
    void finishPass();
    void scheduleEmbeddingPass(int delayMs, const QString& reason);
    void finishEmbeddingPass(const QString& reason, const std::vector<std::pair<QString, std::int64_t>>& counts);

    WorkspaceServices services_;

    QList<BookmarkedLocation> locations_;
    QList<FilePath> recentFiles_;
    std::optional<FilePath> currentFileURL_;
    QString currentFileText_;
    bool isDirty_ = false;
    ViewMode currentViewMode_ = ViewMode::edit;
    QList<OpenDocument> openDocuments_;
    std::optional<QUuid> activeDocumentID_;
    qint64 nextUntitledNumber_ = 1;
    bool isSidebarVisible_ = false;
    bool showHiddenFiles_ = false;
    QSet<QUuid> fsStreams_;
    std::vector<std::pair<QUuid, std::shared_ptr<VaultIndex>>> vaultIndexes_;
    QTimer autosaveTimer_;  // the pending autosave
    QString lastSavedText_;
    QSet<FilePath> accessedURLs_;
    qint64 vaultIndexRevision_ = 0;
    QMap<QString, QString> folderIcons_;
    QMap<QString, QString> folderColors_;

    std::unique_ptr<FolderWatcher> folderWatcher_;  // none when it could not be made: nothing is watched
    int passesInFlight_ = 0;
    QTimer embeddingTimer_;
    QThreadPool embeddingPool_;  // one low-priority thread: one embedding pass at a time
    QHash<QUuid, quint64> pendingTreeBuilds_;  // by location: the background build whose tree is still wanted
    quint64 lastTreeBuild_ = 0;
    QString lastSaveFailure_;  // the system's description of the latest failed write
    unsigned pendingChanges_ = 0;
    int batchDepth_ = 0;
};

}  // namespace ombrel
