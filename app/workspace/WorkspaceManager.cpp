#include "app/workspace/WorkspaceManager.h"

#include "app/workspace/NoteText.h"
#include "core/index/VaultIndex.h"

#include <QThread>

namespace ombrel {

WorkspaceManager::WorkspaceManager(WorkspaceServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    autosaveTimer_.setSingleShot(true);
    autosaveTimer_.setTimerType(Qt::PreciseTimer);  // never write before the full second has passed
    autosaveTimer_.setInterval(kAutosaveDelayMs);
    // The timer's work hops once more through the event queue before it saves.
    connect(&autosaveTimer_, &QTimer::timeout, this,
            [this] { QMetaObject::invokeMethod(this, &WorkspaceManager::runAutosave, Qt::QueuedConnection); });
    embeddingPool_.setMaxThreadCount(1);
    embeddingPool_.setThreadPriority(QThread::LowPriority);
    embeddingTimer_.setSingleShot(true);
    if (services_.makeFolderWatcher) folderWatcher_ = services_.makeFolderWatcher();
    if (folderWatcher_) {
        // The app's own index and log writes change with every pass: reported, they would turn a vault that holds
        // them into an endless loop of passes.
        if (services_.appDataFolders) folderWatcher_->setIgnoredFolders(services_.appDataFolders());
        // A batch is handled after whatever the main thread is doing now, and not at all once the location
        // is gone.
        connect(folderWatcher_.get(), &FolderWatcher::batchReady, this,
                [this](const QUuid& locationID) { refreshLocation(locationID); }, Qt::QueuedConnection);
    }
    restoreLaunchState();
}

WorkspaceManager::~WorkspaceManager() {
    autosaveTimer_.stop();
    embeddingTimer_.stop();
    embeddingPool_.waitForDone();
    // Each store closes when its last holder, possibly a running pass, lets go of it.
    vaultIndexes_.clear();
    // What stopAllWatching() does, without telling observers about an object that is going away.
    if (folderWatcher_) folderWatcher_->unwatchAll();
    fsStreams_.clear();
    for (const FilePath& accessed : std::as_const(accessedURLs_)) services_.access->stopAccessing(accessed);
    accessedURLs_.clear();
}

WorkspaceManager& WorkspaceManager::shared() {
    // Never released: views, timers and background passes may refer to it until the process ends.
    static WorkspaceManager* instance = new WorkspaceManager(WorkspaceServices::production());
    return *instance;
}

void WorkspaceManager::emitPendingChanges() {
    const unsigned changed = std::exchange(pendingChanges_, 0u);
    if (changed & kLocations) emit locationsChanged();
    if (changed & kRecentFiles) emit recentFilesChanged();
    if (changed & kCurrentFileURL) emit currentFileURLChanged();
    if (changed & kCurrentFileText) emit currentFileTextChanged();
    if (changed & kIsDirty) emit isDirtyChanged();
    if (changed & kCurrentViewMode) emit currentViewModeChanged();
    if (changed & kOpenDocuments) emit openDocumentsChanged();
    if (changed & kActiveDocumentID) emit activeDocumentIDChanged();
    if (changed & kNextUntitledNumber) emit nextUntitledNumberChanged();
    if (changed & kIsSidebarVisible) emit isSidebarVisibleChanged();
    if (changed & kShowHiddenFiles) emit showHiddenFilesChanged();
    if (changed & kFsStreams) emit fsStreamsChanged();
    if (changed & kLastSavedText) emit lastSavedTextChanged();
    if (changed & kVaultIndexRevision) emit vaultIndexRevisionChanged();
    if (changed & kFolderIcons) emit folderIconsChanged();
    if (changed & kFolderColors) emit folderColorsChanged();
}

void WorkspaceManager::runModal(const std::function<void()>& show) {
    emitPendingChanges();
    const int depth = std::exchange(batchDepth_, 0);
    show();
    batchDepth_ = depth;
}

void WorkspaceManager::assignText(QString& field, const QString& value, Field which) {
    const bool equivalent = textEquals(field, value);
    field = value;
    if (!equivalent) markChanged(which);
}

void WorkspaceManager::setCurrentFileText(const QString& text) {
    ChangeBatch batch(*this);
    assignText(currentFileText_, text, kCurrentFileText);
}

void WorkspaceManager::setCurrentViewMode(ViewMode mode) {
    ChangeBatch batch(*this);
    assign(currentViewMode_, mode, kCurrentViewMode);
}

void WorkspaceManager::setSidebarVisible(bool visible) {
    ChangeBatch batch(*this);
    assign(isSidebarVisible_, visible, kIsSidebarVisible);
}

OpenDocument& WorkspaceManager::documentAt(qsizetype position) {
    markChanged(kOpenDocuments);
    return openDocuments_[position];
}

std::optional<qsizetype> WorkspaceManager::indexOfDocument(const QUuid& id) const {
    for (qsizetype i = 0; i < openDocuments_.size(); ++i) {
        if (openDocuments_[i].id == id) return i;
    }
    return std::nullopt;
}

std::optional<qsizetype> WorkspaceManager::indexOfFile(const FilePath& file) const {
    for (qsizetype i = 0; i < openDocuments_.size(); ++i) {
        if (openDocuments_[i].fileURL == file) return i;
    }
    return std::nullopt;
}

std::optional<qsizetype> WorkspaceManager::activeDocumentIndex() const {
    if (!activeDocumentID_) return std::nullopt;
    return indexOfDocument(*activeDocumentID_);
}

void WorkspaceManager::makeActive(const OpenDocument& document) {
    ChangeBatch batch(*this);
    assign(activeDocumentID_, std::optional<QUuid>(document.id), kActiveDocumentID);
    mirror(document);
}

void WorkspaceManager::loadActiveDocumentState() {
    ChangeBatch batch(*this);
    if (const auto index = activeDocumentIndex()) mirror(openDocuments_[*index]);
}

void WorkspaceManager::mirror(const OpenDocument& document) {
    const OpenDocument copy = document;  // the record may live in openDocuments_
    assign(currentFileURL_, copy.fileURL, kCurrentFileURL);
    assignText(currentFileText_, copy.text, kCurrentFileText);
    assignText(lastSavedText_, copy.lastSavedText, kLastSavedText);
    setIsDirty(copy.hasUnsavedChanges());
    assign(currentViewMode_, copy.viewMode, kCurrentViewMode);
}

void WorkspaceManager::stashActiveDocument() {
    ChangeBatch batch(*this);
    if (!activeDocumentIndex()) return;
    flushEditorBuffer();
    const auto index = activeDocumentIndex();
    if (!index) return;
    OpenDocument& active = documentAt(*index);
    active.text = currentFileText_;
    active.lastSavedText = lastSavedText_;
    active.viewMode = currentViewMode_;
    // Keystrokes the flush just handed over count as changes at once, not only once the view reports them.
    setIsDirty(active.hasUnsavedChanges());
}

void WorkspaceManager::flushEditorBuffer() {
    if (QThread::currentThread() == thread()) {
        emit flushEditorBufferRequested();
        return;
    }
    QMetaObject::invokeMethod(this, [this] { emit flushEditorBufferRequested(); }, Qt::BlockingQueuedConnection);
}

void WorkspaceManager::log(const QString& message) const {
    if (services_.log) services_.log(message);
}

}  // namespace ombrel
