#include "app/workspace/WorkspaceManager.h"

namespace ombrel {

WorkspaceManager::WorkspaceManager(WorkspaceServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      access_(services_.access),
      recents_(changes_, access_, services_.preferences, services_.bookmarks),
      documents_(changes_, services_, recents_),
      locations_(changes_, services_, access_,
                 {[this](const FilePath& file) { return documents_.openFile(file); },
                  [this] { documents_.bringAppToFront(); }}),
      decorations_(changes_, services_.preferences),
      fileOperations_(changes_, services_, documents_, recents_) {
    // The pieces' signals are the model's, in the same order.
    connect(&locations_, &LocationList::locationsChanged, this, &WorkspaceManager::locationsChanged);
    connect(&recents_, &RecentFiles::recentFilesChanged, this, &WorkspaceManager::recentFilesChanged);
    connect(&documents_, &DocumentTabs::currentFileURLChanged, this, &WorkspaceManager::currentFileURLChanged);
    connect(&documents_, &DocumentTabs::currentFileTextChanged, this, &WorkspaceManager::currentFileTextChanged);
    connect(&documents_, &DocumentTabs::isDirtyChanged, this, &WorkspaceManager::isDirtyChanged);
    connect(&documents_, &DocumentTabs::currentViewModeChanged, this, &WorkspaceManager::currentViewModeChanged);
    connect(&documents_, &DocumentTabs::openDocumentsChanged, this, &WorkspaceManager::openDocumentsChanged);
    connect(&documents_, &DocumentTabs::activeDocumentIDChanged, this, &WorkspaceManager::activeDocumentIDChanged);
    connect(&documents_, &DocumentTabs::nextUntitledNumberChanged, this,
            &WorkspaceManager::nextUntitledNumberChanged);
    connect(&locations_, &LocationList::isSidebarVisibleChanged, this, &WorkspaceManager::isSidebarVisibleChanged);
    connect(&locations_, &LocationList::showHiddenFilesChanged, this, &WorkspaceManager::showHiddenFilesChanged);
    connect(&locations_, &LocationList::fsStreamsChanged, this, &WorkspaceManager::fsStreamsChanged);
    connect(&documents_, &DocumentTabs::lastSavedTextChanged, this, &WorkspaceManager::lastSavedTextChanged);
    connect(&indexDriver(), &IndexDriver::vaultIndexRevisionChanged, this,
            &WorkspaceManager::vaultIndexRevisionChanged);
    connect(&decorations_, &FolderDecorations::folderIconsChanged, this, &WorkspaceManager::folderIconsChanged);
    connect(&decorations_, &FolderDecorations::folderColorsChanged, this, &WorkspaceManager::folderColorsChanged);
    connect(&documents_, &DocumentTabs::flushEditorBufferRequested, this,
            &WorkspaceManager::flushEditorBufferRequested, Qt::DirectConnection);
    connect(&documents_, &DocumentTabs::bringToFrontRequested, this, &WorkspaceManager::bringToFrontRequested);
    connect(&locations_, &LocationList::sidebarPaneRequested, this, &WorkspaceManager::sidebarPaneRequested);
    connect(&documents_, &DocumentTabs::fileSaved, this, &WorkspaceManager::fileSaved);
    connect(&indexDriver(), &IndexDriver::embeddingPassFinished, this, &WorkspaceManager::embeddingPassFinished);
    connect(&indexDriver(), &IndexDriver::vaultRevisionChanged, this, &WorkspaceManager::vaultRevisionChanged);
    connect(&indexDriver(), &IndexDriver::noteNamesChanged, this, &WorkspaceManager::noteNamesChanged);
    restoreLaunchState();
}

WorkspaceManager::~WorkspaceManager() = default;

void WorkspaceManager::restoreLaunchState() {
    WorkspaceChanges::Batch batch(changes_);
    locations_.restoreFlags();
    decorations_.restore();
    locations_.restoreLocations();
    recents_.restore();
    const auto launchBehavior = services_.preferences->text(kLaunchBehaviorKey);
    if (launchBehavior.value_or(QStringLiteral("lastFile")) == u"newDocument") {
        documents_.newUntitledDocument();
    } else if (const auto lastFile = recents_.lastOpenFileToRestore()) {
        documents_.openFile(*lastFile);
    }
}

}  // namespace ombrel
