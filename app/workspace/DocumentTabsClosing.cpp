// Closing documents and the unsaved-changes reviews before hiding and quitting. Tabs are looked up again by id
// after every question or panel, because its event loop may have changed them; a tab gone by then counts as a
// cancelled answer. A failed save, silent or answered, does not trap the user: the failure is shown with Save
// As…, Cancel and Don't Save.
#include "app/workspace/DocumentTabs.h"

namespace ombrel {

bool DocumentTabs::closeDocument(const QUuid& id) {
    WorkspaceChanges::Batch batch(changes_);
    if (!indexOfDocument(id)) return true;
    stashActiveDocument();
    bool userChoseDontSave = false;
    if (activeDocumentID_ == id) {
        if (!flushBeforeAskingAboutFailure()) {
            const FailedSaveOutcome outcome = askAfterFailedSave(id);
            if (outcome == FailedSaveOutcome::cancel) return false;
            userChoseDontSave = outcome == FailedSaveOutcome::dontSave;
        }
    }

    const auto position = indexOfDocument(id);
    if (!position) return false;
    if (!userChoseDontSave && openDocuments_[*position].hasUnsavedChanges()) {
        const SaveChoice choice = confirmSaveChanges(openDocuments_[*position]);
        if (choice == SaveChoice::cancel || !indexOfDocument(id)) return false;
        if (choice == SaveChoice::save && saveAnswered(id) == FailedSaveOutcome::cancel) return false;
    }
    dropKeptText(id);  // saved, or let go
    removeDocument(id);
    return true;
}

void DocumentTabs::discardChanges(const QUuid& id) {
    WorkspaceChanges::Batch batch(changes_);
    finishRunningSave();  // the text it goes back to is the one last written
    const auto position = indexOfDocument(id);
    if (!position) return;
    dropKeptText(id);
    if (openDocuments_[*position].isUntitled()) {
        removeDocument(id);
        return;
    }
    OpenDocument& document = documentAt(*position);
    document.text = document.lastSavedText;
    if (activeDocumentID_ == id) loadActiveDocumentState();
}

bool DocumentTabs::reviewUnsavedDocuments() { return review(true); }

bool DocumentTabs::confirmTermination() { return review(false); }

// Before hiding, Don't Save discards the document's changes; before quitting it leaves them to end with the
// process. Either happens only once the review has gone through: a Cancel, or a save that fails or is cancelled,
// leaves every document not saved by then as it was, also one answered Don't Save.
bool DocumentTabs::review(bool discardOnDontSave) {
    WorkspaceChanges::Batch batch(changes_);
    stashActiveDocument();
    QSet<QUuid> answered;
    QList<QUuid> notSaved;
    if (!flushBeforeAskingAboutFailure()) {
        const QUuid failed = *activeDocumentID_;
        switch (askAfterFailedSave(failed)) {
        case FailedSaveOutcome::cancel: return false;
        case FailedSaveOutcome::dontSave:
            notSaved << failed;
            answered.insert(failed);
            break;
        case FailedSaveOutcome::savedAs: break;
        }
    }

    QList<QUuid> ids;
    for (const OpenDocument& document : openDocuments_) ids.append(document.id);
    for (const QUuid& id : ids) {
        const auto position = indexOfDocument(id);
        if (answered.contains(id) || !position || !openDocuments_[*position].hasUnsavedChanges()) continue;
        const SaveChoice choice = confirmSaveChanges(openDocuments_[*position]);
        if (choice == SaveChoice::cancel || !indexOfDocument(id)) return false;
        const FailedSaveOutcome outcome =
            choice == SaveChoice::save ? saveAnswered(id) : FailedSaveOutcome::dontSave;
        if (outcome == FailedSaveOutcome::cancel) return false;
        if (outcome == FailedSaveOutcome::dontSave) notSaved << id;
    }
    for (const QUuid& id : std::as_const(notSaved)) {
        if (discardOnDontSave) discardChanges(id);
        else dropKeptText(id);  // its text ends with the process, as the user chose
    }
    return true;
}

bool DocumentTabs::closeTabsFor(const std::function<bool(const FilePath&)>& affects,
                                const std::function<bool()>& trash) {
    WorkspaceChanges::Batch batch(changes_);
    stashActiveDocument();
    QList<QUuid> affected;
    for (const OpenDocument& document : std::as_const(openDocuments_)) {
        if (document.fileURL && affects(*document.fileURL)) affected << document.id;
    }
    // Their tabs close with the item: unsaved edits are asked about first.
    for (const QUuid& id : std::as_const(affected)) {
        const auto position = indexOfDocument(id);
        if (!position || !openDocuments_[*position].hasUnsavedChanges()) continue;
        const SaveChoice choice = confirmSaveChanges(openDocuments_[*position]);
        if (choice == SaveChoice::cancel) return false;
        if (choice == SaveChoice::save && indexOfDocument(id) && saveAnswered(id) == FailedSaveOutcome::cancel)
            return false;
    }
    if (!trash()) return false;
    for (const QUuid& id : std::as_const(affected)) {
        dropKeptText(id);  // saved, or let go
        removeDocument(id);
    }
    return true;
}

}  // namespace ombrel
