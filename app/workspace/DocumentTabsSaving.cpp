// Saving and autosave: the active tab's text goes from the editor into the workspace and, one second after the
// last change, onto disk. Untitled documents are saved only through the save panel, never automatically.
#include "app/workspace/DocumentTabs.h"

#include "app/platform/BackgroundWork.h"
#include "app/workspace/NoteText.h"

#include <QScopedValueRollback>

#include <condition_variable>
#include <mutex>

namespace ombrel {

// An autosave written on the lane: what it writes, and once written how it went. The lane's thread fills in the
// outcome; the main thread waits for it (a save or a quit that must come after it) or takes it from the delivery.
struct DocumentTabs::RunningSave {
    QUuid id;
    FilePath file;
    QString text;
    QString lastKnownText;  // the tab's saved text when it started
    std::optional<quint64> fileSystem;
    bool retry = false;
    bool keptMeanwhile = false;  // the tab's text was kept while it was written, maybe with keys it does not hold

    std::mutex mutex;
    std::condition_variable ended;
    bool started = false;
    bool finished = false;
    std::optional<QString> error;

    // Returns once the write has ended, or once `background` has stopped before it started (the stop dropped it:
    // it never ends, and wrote nothing). Whether it ended.
    bool waitForEnd(const BackgroundWork& background) {
        std::unique_lock lock(mutex);
        ended.wait(lock, [&] { return finished || (background.isStopped() && !started); });
        return finished;
    }
};

DocumentTabs::~DocumentTabs() {
    if (runningSave_) runningSave_->waitForEnd(*services_.background);
}

void DocumentTabs::setCurrentFileText(const QString& text, const QString& before, const DifferingStretch& changed) {
    WorkspaceChanges::Batch batch(changes_);
    if (!currentFileText_.isSharedWith(before)) {
        setCurrentFileText(text);
        return;
    }
    // Where the new text can differ from the saved one: where the current one could, and where it was edited.
    if (knownDifference_ && knownDifference_->current.isSharedWith(before) &&
        knownDifference_->saved.isSharedWith(lastSavedText_)) {
        // Through the saved text to the current one, then through the change to the new one; kept the other way.
        const DifferingStretch& known = knownDifference_->stretch;
        const DifferingStretch fromSaved =
            chainedStretch({known.start, known.endB, known.endA}, before.size(), changed);
        knownDifference_ = KnownDifference{text, lastSavedText_, {fromSaved.start, fromSaved.endB, fromSaved.endA}};
    }
    // Told to the views with the change, then let go: it would keep the text before alive.
    if (!currentTextChange_) changes_.notifyAfter([this] { currentTextChange_.reset(); });
    currentTextChange_ = TextChange{before, text, changed};
    changes_.assignText(currentFileText_, text, WorkspaceField::currentFileText, changed);
}

std::optional<DocumentTabs::TextChange> DocumentTabs::currentTextChange() const {
    if (!currentTextChange_ || !currentTextChange_->after.isSharedWith(currentFileText_)) return std::nullopt;
    return currentTextChange_;
}

bool DocumentTabs::currentDiffersFromSaved() {
    DifferingStretch within{0, currentFileText_.size(), lastSavedText_.size()};
    if (knownDifference_ && knownDifference_->current.isSharedWith(currentFileText_) &&
        knownDifference_->saved.isSharedWith(lastSavedText_)) {
        within = knownDifference_->stretch;
    } else if (currentFileText_ == lastSavedText_) {
        knownDifference_.reset();
        return false;
    }
    const DifferingStretch stretch = differingStretch(currentFileText_, lastSavedText_, within);
    knownDifference_ = KnownDifference{currentFileText_, lastSavedText_, stretch};
    return !textEquals(currentFileText_, lastSavedText_, stretch);
}

bool DocumentTabs::hasUnsavedChanges(qsizetype position) {
    const OpenDocument& document = openDocuments_[position];
    if (isActive(position) && document.text.isSharedWith(currentFileText_) &&
        document.lastSavedText.isSharedWith(lastSavedText_)) {
        return currentDiffersFromSaved();
    }
    return document.hasUnsavedChanges();
}

void DocumentTabs::currentTextDidChange() {
    WorkspaceChanges::Batch batch(changes_);
    setIsDirty(currentDiffersFromSaved());
    if (const auto active = activeDocumentIndex()) documentAt(*active).text = currentFileText_;
    // A change back to the saved text schedules nothing; an autosave already pending stays pending.
    if (isDirty_ && currentFileURL_) scheduleAutosave();
}

// What another program wrote is on disk already: nothing to save, nothing to reindex here.
void DocumentTabs::applyExternalChange(const QString& text) {
    WorkspaceChanges::Batch batch(changes_);
    finishRunningSave();  // its result first, as if it had been written before the change was seen
    changes_.assignText(currentFileText_, text, WorkspaceField::currentFileText);
    changes_.assignText(lastSavedText_, text, WorkspaceField::lastSavedText);
    setIsDirty(false);
    if (const auto active = activeDocumentIndex()) {
        OpenDocument& document = documentAt(*active);
        document.text = text;
        document.lastSavedText = text;
        dropKeptText(document.id);  // the tab holds the file's text now, not a text kept before
        forgetSaveFailure(document.id);  // nothing is left unsaved to fail
    }
}

void DocumentTabs::scheduleAutosave() {
    if (openModals_ > 0) {
        autosaveHeld_ = true;
        return;
    }
    autosaveIsRetry_ = false;
    autosaveTimer_.start(kAutosaveDelayMs);
}

void DocumentTabs::runAutosave() {
    autosaveQueued_ = false;
    WorkspaceChanges::Batch batch(changes_);
    // Its queued step may reach a question's event loop.
    if (openModals_ > 0) {
        autosaveHeld_ = true;
        return;
    }
    // One at a time, in order: this one takes the editor's last keys now and is written once the one being written
    // is in.
    if (runningSave_) {
        emit flushEditorBufferRequested();
        autosaveWaiting_ = true;
        return;
    }
    if (!activeDocumentIndex()) return;
    stashActiveDocument();
    // Saves whichever tab is active now.
    const bool retry = std::exchange(autosaveIsRetry_, false);
    const auto active = activeDocumentIndex();
    if (!active) return;
    if (openDocuments_[*active].isUntitled()) {
        const QScopedValueRollback retrying(retryingSave_, retry);
        save(*active, false, false);
        return;
    }
    startSave(*active, retry);
}

void DocumentTabs::startSave(qsizetype position, bool retry) {
    const OpenDocument& document = openDocuments_[position];
    if (!hasUnsavedChanges(position)) {
        forgetSaveFailure(document.id);  // back at the saved text: nothing is left to fail
        return;
    }
    auto running = std::make_shared<RunningSave>();
    running->id = document.id;
    running->file = *document.fileURL;
    running->text = document.text;
    running->lastKnownText = document.lastSavedText;
    running->fileSystem = document.fileSystem;
    running->retry = retry;
    runningSave_ = running;
    // The conversion, the check for another program's change (its version kept in the Trash first), the write and
    // its sync, off the window's thread.
    BackgroundWork::Lane& lane = services_.background->lane(kSaveLane);
    lane.start(this, [this, running, writer = &writer_](const BackgroundWork::Courier& courier) {
        {
            const std::lock_guard lock(running->mutex);
            running->started = true;
        }
        std::optional<QString> error =
            writer->writeOver(running->file, running->text, running->lastKnownText, running->fileSystem);
        {
            const std::lock_guard lock(running->mutex);
            running->error = std::move(error);
            running->finished = true;
        }
        running->ended.notify_all();
        courier.deliver([this, running] {
            if (runningSave_ != running) return;  // taken in already, by an operation that waited for it
            takeRunningSave();
            // One that came due meanwhile is for a newer edit: it runs now, in place of a retry.
            if (std::exchange(autosaveWaiting_, false)) {
                autosaveTimer_.stop();
                autosaveIsRetry_ = false;
                runAutosave();
            }
        });
    });
    emit autosaveWriting(running->file, running->text);
}

void DocumentTabs::keepUnwrittenTexts() {
    keptTexts_.keep();
    if (runningSave_) runningSave_->keptMeanwhile = true;
}

void DocumentTabs::finishRunningSave() {
    takeRunningSave();
    // An autosave that came due meanwhile runs next, unless what waited here saves or cancels it first.
    if (std::exchange(autosaveWaiting_, false)) {
        autosaveIsRetry_ = false;
        autosaveTimer_.start(0);
    }
}

void DocumentTabs::takeRunningSave() {
    const std::shared_ptr<RunningSave> running = std::exchange(runningSave_, nullptr);
    if (!running) return;
    if (running->waitForEnd(*services_.background)) takeSaveResult(*running);
    emit autosaveWriting(running->file, std::nullopt);
}

// As save() ends, for the tab as it is now: it may have been edited, closed or given another file meanwhile.
void DocumentTabs::takeSaveResult(const RunningSave& save) {
    WorkspaceChanges::Batch batch(changes_);
    const auto position = indexOfDocument(save.id);
    const bool sameFile = position && openDocuments_[*position].fileURL == save.file;
    if (save.error) {
        lastSaveFailure_ = *save.error;
        if (!sameFile) return;
        const QScopedValueRollback retrying(retryingSave_, save.retry);
        reportSaveFailure(openDocuments_[*position], *save.error, false);
        // Tried again later also without another edit, as a folder or a disk may come back.
        if (activeDocumentID_ == save.id && !autosaveTimer_.isActive()) {
            if (openModals_ > 0) {
                autosaveHeld_ = true;
            } else {
                autosaveTimer_.start(kSaveRetryDelayMs);
                autosaveIsRetry_ = true;
            }
        }
        return;
    }
    if (sameFile) {
        forgetSaveFailure(save.id);
        documentAt(*position).lastSavedText = save.text;
        if (isActive(*position)) {
            assignSavedText(save.text);
            setIsDirty(hasUnsavedChanges(*position));  // edits made meanwhile stay unsaved
        }
        // Its text is in the note now; a text kept while it was written stays until the keys it holds are too.
        if (!save.keptMeanwhile || !hasUnsavedChanges(*position)) dropKeptText(save.id);
    }
    scheduleAfterSave(save.file);
}

bool DocumentTabs::flushPendingAutosave() {
    WorkspaceChanges::Batch batch(changes_);
    finishRunningSave();
    autosaveTimer_.stop();
    autosaveHeld_ = false;
    // Stashing first also takes in keystrokes the editor has not handed over yet.
    stashActiveDocument();
    const auto active = activeDocumentIndex();
    if (!isDirty_ || !currentFileURL_ || !active) return true;
    return save(*active, false, false);
}

bool DocumentTabs::flushBeforeAskingAboutFailure() {
    ++quietFailures_;
    const bool flushed = flushPendingAutosave();
    --quietFailures_;
    return flushed;
}

bool DocumentTabs::saveDocument(qsizetype position, bool closing) { return save(position, closing, true); }

bool DocumentTabs::save(qsizetype position, bool closing, bool asked) {
    WorkspaceChanges::Batch batch(changes_);
    finishRunningSave();  // written after the autosave being written, and against its result
    if (position < 0 || position >= openDocuments_.size()) return false;
    const OpenDocument document = openDocuments_[position];
    if (!document.fileURL) return saveUntitledWithPanel(position, closing);
    if (!hasUnsavedChanges(position)) {
        forgetSaveFailure(document.id);  // back at the saved text: nothing is left to fail
        return true;
    }

    // Another program's version, should it have changed the file meanwhile, goes to the Trash first.
    if (const std::optional<QString> error =
            writer_.writeOver(*document.fileURL, document.text, document.lastSavedText, document.fileSystem)) {
        lastSaveFailure_ = *error;
        if (reportSaveFailure(document, *error, asked)) return true;  // saved elsewhere instead
        // Tried again later also without another edit, as a folder or a disk may come back.
        if (activeDocumentID_ == document.id) {
            if (openModals_ > 0) {
                autosaveHeld_ = true;
            } else {
                autosaveTimer_.start(kSaveRetryDelayMs);
                autosaveIsRetry_ = true;
            }
        }
        return false;
    }
    forgetSaveFailure(document.id);
    documentAt(position).lastSavedText = document.text;
    dropKeptText(document.id);  // its text is in the note now
    if (isActive(position)) mirrorSavedFile(*document.fileURL, document.text);
    scheduleAfterSave(*document.fileURL);
    return true;
}

bool DocumentTabs::saveDocumentAs(const QUuid& id) {
    WorkspaceChanges::Batch batch(changes_);
    stashActiveDocument();
    const auto position = indexOfDocument(id);
    if (!position) return false;
    const OpenDocument document = openDocuments_[*position];
    const QString name = document.isUntitled() ? document.displayName() + ".md" : document.displayName();
    return saveDocumentWithPanel(id, name, false, document.isUntitled());
}

bool DocumentTabs::saveUntitledWithPanel(qsizetype position, bool closing) {
    WorkspaceChanges::Batch batch(changes_);
    if (position < 0 || position >= openDocuments_.size()) return false;
    const OpenDocument document = openDocuments_[position];  // a copy: the panel may change the tabs
    return saveDocumentWithPanel(document.id, document.displayName() + ".md", closing, document.isUntitled());
}

bool DocumentTabs::saveDocumentWithPanel(const QUuid& id, const QString& proposedName, bool closing,
                                             bool wasUntitled) {
    WorkspaceChanges::Batch batch(changes_);
    const QString failurePrefix = wasUntitled ? QStringLiteral("Failed to save untitled: ")
                                              : QStringLiteral("Failed to save file: ");
    std::optional<FilePath> chosen;
    runModal([&] { chosen = services_.savePanel->run(proposedName, panelFolder()); });
    // The panel's event loop may have closed the tab meanwhile; that counts as a cancelled panel.
    const auto position = indexOfDocument(id);
    if (!chosen || chosen->isEmpty() || !position) return !closing;

    // Two tabs on one file would overwrite each other's saves.
    if (const auto other = indexOfFile(*chosen); other && *other != *position) {
        const QString name = chosen->fileName();
        services_.logLine(failurePrefix + QStringLiteral("\"%1\" is open in another tab").arg(name));
        runModal([&] {
            services_.prompter->showNotice(QStringLiteral("\"%1\" is already open in another tab.").arg(name),
                                           QStringLiteral("Choose another name to save this document."));
        });
        return false;
    }

    const QString text = openDocuments_[*position].text;
    if (const std::optional<QString> error = writer_.write(*chosen, text)) {
        lastSaveFailure_ = *error;
        services_.logLine(failurePrefix + *error);
        runModal([&] {
            services_.prompter->showNotice(
                QStringLiteral("The document \"%1\" could not be saved.").arg(chosen->fileName()), *error);
        });
        return false;
    }
    forgetSaveFailure(id);  // a failure of its former file is over
    dropKeptText(id);
    OpenDocument& saved = documentAt(*position);
    saved.fileURL = *chosen;
    saved.fileSystem = NoteWriter::fileSystemOf(*chosen);
    saved.lastSavedText = text;
    saved.untitledNumber.reset();
    if (isActive(*position)) {
        mirrorSavedFile(*chosen, text);
        recents_.saveLastOpenFile(*chosen);
    }
    recents_.addRecent(*chosen);
    services_.logLine((wasUntitled ? QStringLiteral("Saved untitled as: ") : QStringLiteral("Saved as: ")) + chosen->fileName());
    scheduleAfterSave(*chosen);
    return true;
}

void DocumentTabs::mirrorSavedFile(const FilePath& file, const QString& written) {
    changes_.assign(currentFileURL_, std::optional<FilePath>(file), WorkspaceField::currentFileURL);
    changes_.assignText(currentFileText_, written, WorkspaceField::currentFileText);
    assignSavedText(written);
    setIsDirty(false);
}

void DocumentTabs::assignSavedText(const QString& written) {
    // The current text written: where it differs from the saved one is known, and compared alone.
    if (knownDifference_ && knownDifference_->current.isSharedWith(written) &&
        knownDifference_->saved.isSharedWith(lastSavedText_)) {
        const DifferingStretch& known = knownDifference_->stretch;
        changes_.assignText(lastSavedText_, written, WorkspaceField::lastSavedText,
                            {known.start, known.endB, known.endA});
    } else {
        changes_.assignText(lastSavedText_, written, WorkspaceField::lastSavedText);
    }
    // Saved as it stands, the current text differs nowhere, and the next key's stretch is all that can differ: a
    // long note is not compared whole after each save.
    if (currentFileText_.isSharedWith(lastSavedText_)) {
        const qsizetype end = currentFileText_.size();
        knownDifference_ = KnownDifference{currentFileText_, lastSavedText_, {end, end, end}};
    }
}

void DocumentTabs::scheduleAfterSave(const FilePath& file) {
    QMetaObject::invokeMethod(this, [this, file] { emit fileSaved(file); }, Qt::QueuedConnection);
}

SaveChoice DocumentTabs::confirmSaveChanges(const OpenDocument& document) {
    const SaveQuestion question{
        QStringLiteral("Do you want to save changes to \"%1\"?").arg(document.displayName()),
        document.isUntitled()
            ? QStringLiteral("This document exists only in memory. If you don't save, your changes will be lost.")
            : QStringLiteral("If you don't save, your changes will be lost."),
        QStringLiteral("Save")};
    SaveChoice choice = SaveChoice::cancel;
    // Don't Save leaves the file as it was.
    runModal([&] { choice = services_.prompter->ask(question); }, [&] { return choice == SaveChoice::dontSave; });
    return choice;
}

DocumentTabs::FailedSaveOutcome DocumentTabs::askAfterFailedSave(const QUuid& id) {
    const auto position = indexOfDocument(id);
    if (!position) return FailedSaveOutcome::cancel;
    const QString name = openDocuments_[*position].displayName();
    const bool untitled = openDocuments_[*position].isUntitled();
    const SaveQuestion question{
        QStringLiteral("The document \"%1\" could not be saved.").arg(name),
        lastSaveFailure_ + QStringLiteral("\n\nIf you don't save, your changes will be lost."),
        QStringLiteral("Save As…")};
    if (const auto failure = saveFailures_.find(id); failure != saveFailures_.end()) failure->told = true;
    SaveChoice choice = SaveChoice::cancel;
    runModal([&] { choice = services_.prompter->ask(question); }, [&] { return choice == SaveChoice::dontSave; });
    if (!indexOfDocument(id)) return FailedSaveOutcome::cancel;
    switch (choice) {
    case SaveChoice::save:
        return saveDocumentWithPanel(id, untitled ? name + ".md" : name, true, untitled)
                   ? FailedSaveOutcome::savedAs
                   : FailedSaveOutcome::cancel;
    case SaveChoice::dontSave: return FailedSaveOutcome::dontSave;
    case SaveChoice::cancel: break;
    }
    return FailedSaveOutcome::cancel;
}

DocumentTabs::FailedSaveOutcome DocumentTabs::saveAnswered(const QUuid& id) {
    const auto position = indexOfDocument(id);
    if (!position) return FailedSaveOutcome::cancel;
    // An untitled document's panel says itself what became of it (cancelled, or why the write failed).
    const bool untitled = openDocuments_[*position].isUntitled();
    ++quietFailures_;
    const bool saved = saveDocument(*position, true);
    --quietFailures_;
    if (saved) return FailedSaveOutcome::savedAs;
    return untitled ? FailedSaveOutcome::cancel : askAfterFailedSave(id);
}

void DocumentTabs::runModal(const std::function<void()>& show, const std::function<bool()>& declined) {
    const bool wasPending = autosaveTimer_.isActive();
    autosaveTimer_.stop();
    ++openModals_;
    changes_.runModal(show);
    --openModals_;
    const bool held = std::exchange(autosaveHeld_, false) || wasPending;
    if (declined && declined()) return;
    if (openModals_ > 0) autosaveHeld_ = held;  // the outer question decides
    else if (held) scheduleAutosave();
}

bool DocumentTabs::reportSaveFailure(const OpenDocument& document, const QString& error, bool asked) {
    const auto known = saveFailures_.find(document.id);
    // Tried again every few seconds while the cause lasts: only a new reason is worth another line then.
    if (!retryingSave_ || known == saveFailures_.end() || known->reason != error) {
        services_.logLine("Failed to save file: " + error);
    }
    SaveFailure& failure = saveFailures_[document.id];
    if (failure.order == 0) failure.order = ++saveFailuresBegun_;
    if (failure.reason != error) changes_.mark(WorkspaceField::saveFailures);
    failure.reason = error;
    if (quietFailures_ > 0 || (failure.told && !asked)) return false;
    return tellSaveFailure(document.id, asked);
}

// A save the user asked for is answered with a notice and a way out: Save As… puts the text in another file, and
// the tab then holds that file. Any other is told without a question, which would take the keys the user goes on
// typing: the failure stands in saveFailure(), shown with the same way out by the document area.
bool DocumentTabs::tellSaveFailure(const QUuid& id, bool asked) {
    const auto position = indexOfDocument(id);
    const auto failure = saveFailures_.find(id);
    if (!position || failure == saveFailures_.end()) return false;
    failure->told = true;
    if (!asked) return false;
    const QString name = openDocuments_[*position].displayName();
    const SaveQuestion notice{
        QStringLiteral("The document \"%1\" could not be saved.").arg(name),
        failure->reason + QStringLiteral("\n\nYour changes are kept in the editor and saved as soon as the file can "
                                         "be written."),
        QStringLiteral("Save As…")};
    bool saveElsewhere = false;
    runModal([&] { saveElsewhere = services_.prompter->showNoticeOfferingSave(notice); });
    return saveElsewhere && indexOfDocument(id) && saveDocumentWithPanel(id, name, true, false);
}

void DocumentTabs::forgetSaveFailure(const QUuid& id) {
    if (saveFailures_.remove(id)) changes_.mark(WorkspaceField::saveFailures);
}

std::optional<QString> DocumentTabs::saveFailure(const QUuid& id) const {
    const auto failure = saveFailures_.find(id);
    if (failure == saveFailures_.end()) return std::nullopt;
    return failure->reason;
}

std::optional<QUuid> DocumentTabs::latestSaveFailure() const {
    std::optional<QUuid> latest;
    quint64 order = 0;
    for (auto failure = saveFailures_.begin(); failure != saveFailures_.end(); ++failure) {
        if (failure->order > order) {
            order = failure->order;
            latest = failure.key();
        }
    }
    return latest;
}

}  // namespace ombrel
