// Open documents and tabs. Before the active tab is left or its content replaced, its edits are made safe:
// a pending autosave is cancelled and a dirty file-backed tab saved at once, then the mirror is stashed.
#include "app/workspace/WorkspaceManager.h"

#include "app/workspace/NoteText.h"

namespace ombrel {

bool WorkspaceManager::openFile(const FilePath& file) { return openFileInTab(file, false); }

bool WorkspaceManager::openFileInNewTab(const FilePath& file) { return openFileInTab(file, true); }

bool WorkspaceManager::openFileInTab(const FilePath& file, bool inNewTab) {
    ChangeBatch batch(*this);
    // A file that is already open is switched to, even when a new tab was asked for, so it does
    // not get a second tab. This path returns before the recent files are updated.
    if (auto open = indexOfFile(file)) return activateDocument(openDocuments_[*open].id);
    if (!flushPendingAutosave()) return false;

    // Read before the tabs are touched: an unreadable file leaves the same tab active with its
    // content.
    const auto text = readNoteText(file);
    if (!text) {
        log("Failed to read file: " + file.fileName());
        return false;
    }

    const auto active = activeDocumentIndex();
    if (inNewTab || !active) {
        stashActiveDocument();
        OpenDocument document{QUuid::createUuid(), file, *text, *text, std::nullopt, ViewMode::edit};
        openDocuments_.append(document);
        markChanged(kOpenDocuments);
        makeActive(document);
    } else {
        // The entry must hold the latest edits first, because the unsaved check and the question
        // below look at the entry and not at the mirror.
        stashActiveDocument();
        const QUuid replacedID = openDocuments_[*active].id;
        // A question or panel may let other work change the tabs: go on only with the same active tab.
        const auto stillActive = [&] { return activeDocumentID_ == replacedID && activeDocumentIndex(); };
        if (openDocuments_[*active].isUntitled() && openDocuments_[*active].hasUnsavedChanges()) {
            const SaveChoice choice = confirmSaveChanges(openDocuments_[*active]);
            if (choice == SaveChoice::cancel || !stillActive()) return false;
            // The index is looked up afresh because the question may have shifted the tabs. A save
            // must succeed and leave the same tab active; an answer other than save or cancel goes
            // on and the old text is replaced.
            if (choice == SaveChoice::save && (!saveDocument(*activeDocumentIndex(), true) || !stillActive())) {
                return false;
            }
        }
        // The tab keeps its id and view mode and takes over the file. Entry and mirror are set to
        // the same values, with the loaded text also as the last saved one, so the tab starts
        // without unsaved changes.
        OpenDocument& replaced = documentAt(*activeDocumentIndex());
        replaced.fileURL = file;
        replaced.text = *text;
        replaced.lastSavedText = *text;
        replaced.untitledNumber.reset();
        assign(currentFileURL_, std::optional<FilePath>(file), kCurrentFileURL);
        assignText(currentFileText_, *text, kCurrentFileText);
        assignText(lastSavedText_, *text, kLastSavedText);
        setIsDirty(false);
    }

    addRecent(file);
    saveLastOpenFile(file);
    log((inNewTab ? "Opened file in new tab: " : "Opened file: ") + file.fileName());
    bringAppToFront();
    return true;
}

bool WorkspaceManager::newUntitledDocument() {
    return createUntitledDocument(QString(), QStringLiteral("Created untitled document: "));
}

bool WorkspaceManager::newDocument(const QString& content) {
    return createUntitledDocument(content, QStringLiteral("Created document with content: "));
}

// Fails only when the flush does, and then no tab is added and no number is used up.
bool WorkspaceManager::createUntitledDocument(const QString& text, const QString& logPrefix) {
    ChangeBatch batch(*this);
    if (!flushPendingAutosave()) return false;
    stashActiveDocument();
    // The saved text starts empty, so content handed to newDocument differs from it from the
    // start, while a blank note does not.
    OpenDocument document{QUuid::createUuid(), std::nullopt, text, QString(), nextUntitledNumber_, ViewMode::edit};
    // Moves on after the document took its number: at 3 the new tab gets 3 and the next one 4.
    // Closing a tab in removeDocument does not give its number back.
    assign(nextUntitledNumber_, nextUntitledNumber_ + 1, kNextUntitledNumber);
    openDocuments_.append(document);
    markChanged(kOpenDocuments);
    makeActive(document);
    log(logPrefix + document.displayName());
    bringAppToFront();
    return true;
}

bool WorkspaceManager::activateDocument(const QUuid& id) {
    ChangeBatch batch(*this);
    if (activeDocumentID_ == id) return true;
    // An unknown id is turned down before the flush, so it causes no save.
    if (!indexOfDocument(id)) return false;
    if (!flushPendingAutosave()) return false;
    stashActiveDocument();
    // The stash above must come before this line and the load after it: both work on whichever tab
    // is active, and the other order would put the old text into the new tab.
    assign(activeDocumentID_, std::optional<QUuid>(id), kActiveDocumentID);
    loadActiveDocumentState();
    return true;
}

void WorkspaceManager::selectNextDocument() { selectDocumentAtOffset(1); }

void WorkspaceManager::selectPreviousDocument() { selectDocumentAtOffset(-1); }

void WorkspaceManager::selectDocumentAtOffset(qsizetype offset) {
    const auto active = activeDocumentIndex();
    const qsizetype count = openDocuments_.size();
    if (!active || count < 2) return;
    // Adding count keeps the left side of % from going negative, so the ends wrap: with 3 tabs,
    // going back from 0 gives (0 - 1 + 3) % 3 = 2.
    activateDocument(openDocuments_[(*active + offset + count) % count].id);
}

// Closes the tab without asking or saving, so callers settle unsaved edits first, as trashItem
// does. An unknown id is ignored.
void WorkspaceManager::removeDocument(const QUuid& id) {
    ChangeBatch batch(*this);
    const auto index = indexOfDocument(id);
    if (!index) return;
    const bool wasActive = activeDocumentID_ == id;
    // A pending autosave belongs to the tab being removed and must not fire for the one that
    // becomes active.
    if (wasActive) autosaveTimer_.stop();
    openDocuments_.removeAt(*index);
    markChanged(kOpenDocuments);
    if (!wasActive) return;

    if (!openDocuments_.isEmpty()) {
        // The right neighbour has moved into the freed index; after the last tab, the new last one
        // is taken. Closing index 2 of 3 gives min(2, 1) = 1.
        const qsizetype next = std::min(*index, openDocuments_.size() - 1);
        // Unlike activateDocument, nothing is stashed here: the mirror still holds the removed
        // tab's text.
        assign(activeDocumentID_, std::optional<QUuid>(openDocuments_[next].id), kActiveDocumentID);
        loadActiveDocumentState();
        return;
    }
    // The empty state keeps the view mode.
    assign(activeDocumentID_, std::optional<QUuid>(), kActiveDocumentID);
    // With no tab left to load from, the mirror is cleared field by field.
    assign(currentFileURL_, std::optional<FilePath>(), kCurrentFileURL);
    assignText(currentFileText_, QString(), kCurrentFileText);
    assignText(lastSavedText_, QString(), kLastSavedText);
    setIsDirty(false);
}

// Gives the text as the user sees it, unsaved edits included, and goes to disk only for a file
// that is not open. None when that read fails.
std::optional<QString> WorkspaceManager::readFile(const FilePath& file) {
    // The mirror comes first because the active tab's entry can lag behind it until the next
    // stash.
    if (currentFileURL_ == file) return currentFileText_;
    if (auto open = indexOfFile(file)) return openDocuments_[*open].text;
    const bool started = services_.access->startAccessing(file);
    auto text = readNoteText(file);
    // Ends only an access that this call started.
    if (started) services_.access->stopAccessing(file);
    return text;
}

void WorkspaceManager::bringAppToFront() {
    // Runs after the caller's current work, for example after the views have updated.
    QMetaObject::invokeMethod(this, &WorkspaceManager::bringToFrontRequested, Qt::QueuedConnection);
}

}  // namespace ombrel
