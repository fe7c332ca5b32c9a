#include "app/workspace/DocumentTabs.h"

#include "app/platform/BackgroundWork.h"
#include "app/platform/CoreConversions.h"
#include "app/workspace/NoteText.h"
#include "core/sys/AtomicFile.h"
#include "core/sys/PathUtil.h"

#include <QFileInfo>
#include <QThread>

namespace ombrel {

DocumentTabs::DocumentTabs(WorkspaceChanges& changes, const WorkspaceServices& services, RecentFiles& recents,
                           NoteWriter& writer, QObject* parent)
    : QObject(parent), changes_(changes), services_(services), recents_(recents), writer_(writer) {
    changes_.setNotifier(WorkspaceField::currentFileURL, [this] { emit currentFileURLChanged(); });
    changes_.setNotifier(WorkspaceField::currentFileText, [this] { emit currentFileTextChanged(); });
    changes_.setNotifier(WorkspaceField::isDirty, [this] { emit isDirtyChanged(); });
    changes_.setNotifier(WorkspaceField::currentViewMode, [this] { emit currentViewModeChanged(); });
    changes_.setNotifier(WorkspaceField::openDocuments, [this] { emit openDocumentsChanged(); });
    changes_.setNotifier(WorkspaceField::activeDocumentID, [this] { emit activeDocumentIDChanged(); });
    changes_.setNotifier(WorkspaceField::nextUntitledNumber, [this] { emit nextUntitledNumberChanged(); });
    changes_.setNotifier(WorkspaceField::lastSavedText, [this] { emit lastSavedTextChanged(); });
    changes_.setNotifier(WorkspaceField::saveFailures, [this] { emit saveFailuresChanged(); });
    autosaveTimer_.setSingleShot(true);
    autosaveTimer_.setTimerType(Qt::PreciseTimer);  // never write before the full second has passed
    autosaveTimer_.setInterval(kAutosaveDelayMs);
    // The timer's work hops once more through the event queue before it saves.
    connect(&autosaveTimer_, &QTimer::timeout, this,
            [this] {
                autosaveQueued_ = true;
                QMetaObject::invokeMethod(this, &DocumentTabs::runAutosave, Qt::QueuedConnection);
            });
}

void DocumentTabs::setCurrentFileText(const QString& text) {
    WorkspaceChanges::Batch batch(changes_);
    changes_.assignText(currentFileText_, text, WorkspaceField::currentFileText);
}

void DocumentTabs::setCurrentViewMode(ViewMode mode) {
    WorkspaceChanges::Batch batch(changes_);
    changes_.assign(currentViewMode_, mode, WorkspaceField::currentViewMode);
}

OpenDocument& DocumentTabs::documentAt(qsizetype position) {
    changes_.mark(WorkspaceField::openDocuments);
    return openDocuments_[position];
}

std::optional<qsizetype> DocumentTabs::indexOfDocument(const QUuid& id) const {
    for (qsizetype i = 0; i < openDocuments_.size(); ++i) {
        if (openDocuments_[i].id == id) return i;
    }
    return std::nullopt;
}

std::optional<qsizetype> DocumentTabs::indexOfFile(const FilePath& file) const {
    for (qsizetype i = 0; i < openDocuments_.size(); ++i) {
        if (openDocuments_[i].fileURL == file) return i;
    }
    return std::nullopt;
}

std::optional<qsizetype> DocumentTabs::activeDocumentIndex() const {
    if (!activeDocumentID_) return std::nullopt;
    return indexOfDocument(*activeDocumentID_);
}

void DocumentTabs::makeActive(const OpenDocument& document) {
    WorkspaceChanges::Batch batch(changes_);
    changes_.assign(activeDocumentID_, std::optional<QUuid>(document.id), WorkspaceField::activeDocumentID);
    mirror(document);
}

void DocumentTabs::loadActiveDocumentState() {
    WorkspaceChanges::Batch batch(changes_);
    if (const auto index = activeDocumentIndex()) mirror(openDocuments_[*index]);
}

void DocumentTabs::mirror(const OpenDocument& document) {
    const OpenDocument copy = document;  // the record may live in openDocuments_
    changes_.assign(currentFileURL_, copy.fileURL, WorkspaceField::currentFileURL);
    changes_.assignText(currentFileText_, copy.text, WorkspaceField::currentFileText);
    changes_.assignText(lastSavedText_, copy.lastSavedText, WorkspaceField::lastSavedText);
    setIsDirty(copy.hasUnsavedChanges());
    changes_.assign(currentViewMode_, copy.viewMode, WorkspaceField::currentViewMode);
}

void DocumentTabs::stashActiveDocument() {
    WorkspaceChanges::Batch batch(changes_);
    finishRunningSave();  // what follows reads or changes the saved state
    takeEditorKeys();
}

std::optional<qsizetype> DocumentTabs::settledTabOf(const FilePath& file) {
    if (!indexOfFile(file)) return std::nullopt;
    stashActiveDocument();
    return indexOfFile(file);
}

void DocumentTabs::takeEditorKeys() {
    WorkspaceChanges::Batch batch(changes_);
    if (!activeDocumentIndex()) return;
    flushEditorBuffer();
    const auto index = activeDocumentIndex();
    if (!index) return;
    OpenDocument& active = documentAt(*index);
    active.text = currentFileText_;
    active.lastSavedText = lastSavedText_;
    active.viewMode = currentViewMode_;
    // Keystrokes the flush just handed over count as changes at once, not only once the view reports them.
    setIsDirty(hasUnsavedChanges(*index));
}

void DocumentTabs::flushEditorBuffer() {
    if (QThread::currentThread() == thread()) {
        emit flushEditorBufferRequested();
        return;
    }
    QMetaObject::invokeMethod(this, [this] { emit flushEditorBufferRequested(); }, Qt::BlockingQueuedConnection);
}

bool DocumentTabs::openFile(const FilePath& file) { return openFileInTab(file, false); }

bool DocumentTabs::openFileInNewTab(const FilePath& file) { return openFileInTab(file, true); }

bool DocumentTabs::openFileInTab(const FilePath& file, bool inNewTab) {
    WorkspaceChanges::Batch batch(changes_);
    if (auto open = indexOfFile(file)) return activateDocument(openDocuments_[*open].id);
    // A note that cannot be saved is not replaced: it keeps its unsaved text in its tab, and the other note
    // opens beside it.
    const bool keptUnsaved = !flushPendingAutosave();

    finishInterruptedWrites(file);
    QString whyNot;
    const auto text = readNoteText(file, &whyNot);
    if (!text) {
        services_.logLine("Failed to read file: " + file.fileName() +
                          (whyNot.isEmpty() ? QString() : " (" + whyNot + ")"));
        if (!whyNot.isEmpty()) {
            const QString message = QStringLiteral("The document \"%1\" could not be opened.").arg(file.fileName());
            runModal([&] { services_.prompter->showNotice(message, whyNot); });
        }
        tellNameLost(file);
        return false;
    }

    const std::optional<quint64> fileSystem = NoteWriter::fileSystemOf(file);
    const auto active = activeDocumentIndex();
    if (inNewTab || !active || keptUnsaved) {
        stashActiveDocument();
        OpenDocument document{QUuid::createUuid(), file, *text, *text, std::nullopt, ViewMode::edit, fileSystem};
        openDocuments_.append(document);
        changes_.mark(WorkspaceField::openDocuments);
        makeActive(document);
    } else {
        stashActiveDocument();
        const QUuid replacedID = openDocuments_[*active].id;
        // A question or panel may let other work change the tabs: go on only with the same active tab.
        const auto stillActive = [&] { return activeDocumentID_ == replacedID && activeDocumentIndex(); };
        if (openDocuments_[*active].isUntitled() && openDocuments_[*active].hasUnsavedChanges()) {
            const SaveChoice choice = confirmSaveChanges(openDocuments_[*active]);
            if (choice == SaveChoice::cancel || !stillActive()) return false;
            if (choice == SaveChoice::save && (!saveDocument(*activeDocumentIndex(), true) || !stillActive())) {
                return false;
            }
        }
        dropKeptText(replacedID);  // a kept text it held is saved by now, or let go
        OpenDocument& replaced = documentAt(*activeDocumentIndex());
        replaced.fileURL = file;
        replaced.fileSystem = fileSystem;
        replaced.text = *text;
        replaced.lastSavedText = *text;
        replaced.untitledNumber.reset();
        changes_.assign(currentFileURL_, std::optional<FilePath>(file), WorkspaceField::currentFileURL);
        changes_.assignText(currentFileText_, *text, WorkspaceField::currentFileText);
        changes_.assignText(lastSavedText_, *text, WorkspaceField::lastSavedText);
        setIsDirty(false);
    }

    recents_.addRecent(file);
    recents_.saveLastOpenFile(file);
    services_.logLine((inNewTab ? "Opened file in new tab: " : "Opened file: ") + file.fileName());
    bringAppToFront();
    return true;
}

// A save of a note with several names rewrites it in place from a whole copy kept beside it; one cut off by a
// crash is finished before the note is read, so that the note shows the text that was saved, not part of
// each, but only over what the cut left, and what the note held then goes to the Trash first. A copy that is
// not written over its note (someone wrote the note since, or the save was cut off before it was recorded)
// goes to the Trash too. Either way the user is told which note and where its text went, and, when the save
// could not be finished over a note it left holding part of each text, that the note does.
void DocumentTabs::finishInterruptedWrites(const FilePath& file) {
    if (file.isEmpty()) return;
    const std::string folder = sys::parentPath(toNativePath(file.path()));
    const auto keepInTrash = [this](const std::string& note, std::string_view text) -> std::optional<std::string> {
        QString why;
        const FilePath original = FilePath::fromPath(fromNativePath(note));
        const std::optional<QString> name =
            services_.copyToTrash ? services_.copyToTrash(original, toQByteArray(text), &why) : std::nullopt;
        if (!name) {
            services_.logLine("Could not keep text of " + original.fileName() + " in the Trash: " + why);
            return std::nullopt;
        }
        return toStdString(*name);
    };
    for (const sys::InterruptedWrite& write : sys::finishInterruptedWrites(folder, keepInTrash)) {
        const QString name = fromNativePath(sys::lastPathComponent(write.file));
        // A leftover of an older build may not say which of several notes whose names begin alike it was saving.
        QStringList oneOf;
        for (const std::string& note : write.oneOf) oneOf << "\"" + fromNativePath(sys::lastPathComponent(note)) + "\"";
        const QString saved = oneOf.isEmpty() ? name : "one of " + oneOf.join(", ");
        QString message, details;
        if (write.restored) {
            services_.logLine("Finished the interrupted save of " + name + " from its kept copy");
            if (write.replacedKeptAs.empty()) continue;  // the note held the saved text already
            const QString before = toQString(write.replacedKeptAs);
            services_.logLine("Kept what " + name + " held before the finished save in the Trash as " + before);
            message = QStringLiteral("The last save of \"%1\" was cut off and has now been finished.").arg(name);
            details = QStringLiteral("What the note held before is in the Trash as \"%1\".").arg(before);
        } else {
            const bool lost = write.keptAs.empty() && write.keptIn.empty();  // someone removed the copy
            const QString keptIn = write.keptAs.empty() ? fromNativePath(write.keptIn) : toQString(write.keptAs);
            services_.logLine(
                "Found an interrupted save of " + saved +
                (write.mixed ? QStringLiteral(" that left part of each text in it") : QString()) +
                (lost ? QStringLiteral("; its new text is lost")
                      : "; its new text is kept in " +
                            (write.keptAs.empty() ? QString() : QStringLiteral("the Trash as ")) + keptIn));
            message = oneOf.isEmpty() ? QStringLiteral("The last save of \"%1\" was cut off.").arg(name)
                                      : QStringLiteral("The last save of %1 was cut off.").arg(saved);
            const QString state =
                write.mixed ? QStringLiteral(
                                  "The note holds part of the text it had and part of the text that save "
                                  "was writing. ")
                : write.keptAs.empty() ? QString()
                                       : QStringLiteral("The note was left as it is. ");
            const QString where =
                lost ? QStringLiteral("The text that save was writing could not be kept.")
                : write.keptAs.empty()
                    ? QStringLiteral("The text it was saving is kept in \"%1\".").arg(keptIn)
                    : QStringLiteral("The text that save was writing is in the Trash as \"%1\".").arg(keptIn);
            details = state + where;
        }
        runModal([&] { services_.prompter->showNotice(message, details); });
    }
}

// A name that is not UTF-8 reaches here intact from the folder lists; a road that took it through text lost its
// bytes to U+FFFD, and the note cannot be found under that spelling. The user is told what happened and where
// the note does open.
void DocumentTabs::tellNameLost(const FilePath& file) {
    if (!file.fileName().contains(QChar::ReplacementCharacter) || QFileInfo::exists(file.path())) return;
    const QString message = QStringLiteral("The document \"%1\" could not be opened.").arg(file.fileName());
    const QString details = QStringLiteral("Its file name is not valid UTF-8. Open it from the sidebar, or give it "
                                           "another name in the file manager.");
    runModal([&] { services_.prompter->showNotice(message, details); });
}

bool DocumentTabs::newUntitledDocument() {
    return createUntitledDocument(QString(), QStringLiteral("Created untitled document: "));
}

bool DocumentTabs::newDocument(const QString& content) {
    return createUntitledDocument(content, QStringLiteral("Created document with content: "));
}

bool DocumentTabs::createUntitledDocument(const QString& text, const QString& logPrefix) {
    WorkspaceChanges::Batch batch(changes_);
    flushPendingAutosave();  // a tab whose save failed keeps its unsaved text
    stashActiveDocument();
    OpenDocument document{QUuid::createUuid(), std::nullopt, text, QString(), nextUntitledNumber_, ViewMode::edit};
    changes_.assign(nextUntitledNumber_, nextUntitledNumber_ + 1, WorkspaceField::nextUntitledNumber);
    openDocuments_.append(document);
    changes_.mark(WorkspaceField::openDocuments);
    makeActive(document);
    services_.logLine(logPrefix + document.displayName());
    bringAppToFront();
    return true;
}

bool DocumentTabs::activateDocument(const QUuid& id) {
    WorkspaceChanges::Batch batch(changes_);
    if (activeDocumentID_ == id) return true;
    if (!indexOfDocument(id)) return false;
    flushPendingAutosave();  // a tab whose save failed keeps its unsaved text
    stashActiveDocument();
    changes_.assign(activeDocumentID_, std::optional<QUuid>(id), WorkspaceField::activeDocumentID);
    loadActiveDocumentState();
    lookForChangeOnDisk();
    // A note left with unsaved text (its save failed) is tried again once it is shown.
    if (isDirty_ && currentFileURL_) scheduleAutosave();
    return true;
}

// Only the shown note is watched: a note whose tab comes forward may have been changed by another program while
// the tab was not shown. Its file is read off the main thread, bounded as a note the app opens, so that neither
// the window nor a quit waits for it: a quit lets the read go.
void DocumentTabs::lookForChangeOnDisk() {
    const auto active = activeDocumentIndex();
    if (!active || !openDocuments_[*active].fileURL) return;
    const OpenDocument& document = openDocuments_[*active];
    services_.background->lane(changeOnDiskLane(), 1, false, BackgroundWork::AtStop::letGo)
        .run(this,
             [file = *document.fileURL, saved = document.lastSavedText] { return readChangeOnDisk(file, saved); },
             [this, id = document.id, file = *document.fileURL, saved = document.lastSavedText](
                 const ChangeOnDisk& found) { takeChangeOnDisk(id, file, saved, found); });
}

DocumentTabs::ChangeOnDisk DocumentTabs::readChangeOnDisk(const FilePath& file, const QString& savedText) {
    ChangeOnDisk found;
    std::optional<QString> onDisk = readNoteText(file, &found.whyNot);
    if (onDisk && !textEquals(*onDisk, savedText)) found.text = std::move(onDisk);
    return found;
}

// Without unsaved edits the tab takes the file's text. With them (keys typed while the file was read count) the
// user is asked which text stays. What the read found is dropped once another tab is shown, or once the tab's
// saved text is no longer the one the file was compared with (saved, or the file's text taken, meanwhile): it is
// judged only once the tab's autosave being written is taken in, as that save may be what changed the file. It is
// dropped also while a question is up, as the one about this very change for an earlier time the tab came forward
// may be, so that no question opens inside another.
void DocumentTabs::takeChangeOnDisk(const QUuid& id, const FilePath& file, const QString& savedText,
                                    const ChangeOnDisk& found) {
    WorkspaceChanges::Batch batch(changes_);
    const auto stillShown = [&] { return activeDocumentID_ == id && activeDocumentIndex() && currentFileURL_ == file; };
    // Nothing to take when the file held the saved text, or is gone, as the watcher leaves it.
    if (isAskingUser() || !stillShown() || (!found.text && found.whyNot.isEmpty())) return;
    stashActiveDocument();
    if (!stillShown() || lastSavedText_ != savedText) return;
    if (!found.text) {
        tellChangeNotRead(file, found.whyNot);  // unreadable: the tab keeps its text
        return;
    }
    const OpenDocument document = openDocuments_[*activeDocumentIndex()];
    const QString name = file.fileName();
    if (!document.hasUnsavedChanges()) {
        services_.logLine("Reloaded " + name + ": changed on disk while its tab was not shown");
        applyExternalChange(*found.text);
        return;
    }
    const SaveQuestion question{
        QStringLiteral("Do you want to save changes to \"%1\"?").arg(document.displayName()),
        QStringLiteral("Another program changed the document while its tab was not shown. If you save, the other "
                       "program's version is kept in the Trash. If you don't save, your changes will be lost and the "
                       "document shows the other program's version."),
        QStringLiteral("Save")};
    SaveChoice choice = SaveChoice::cancel;
    runModal([&] { choice = services_.prompter->ask(question); }, [&] { return choice == SaveChoice::dontSave; });
    // The question's event loop may have changed the tabs: the answer holds for the same tab, still shown.
    if (!stillShown()) return;
    switch (choice) {
    case SaveChoice::save:
        stashActiveDocument();
        save(*activeDocumentIndex(), false, true);
        break;
    case SaveChoice::dontSave: {
        // The version the file holds as the answer is given: it may have changed again while the question was up.
        QString whyNot;
        const std::optional<QString> onDisk = readNoteText(file, &whyNot);
        if (!onDisk) {
            // Gone or unreadable by now: the edits stay, as the watcher leaves them.
            if (!whyNot.isEmpty()) tellChangeNotRead(file, whyNot);
            break;
        }
        services_.logLine("Reloaded " + name + ": changed on disk while its tab was not shown; its edits dropped");
        applyExternalChange(*onDisk);
        break;
    }
    case SaveChoice::cancel: break;  // the edits stay; their save keeps the other version in the Trash first
    }
}

void DocumentTabs::tellChangeNotRead(const FilePath& file, const QString& whyNot) {
    services_.logLine("Left " + file.fileName() + " unread as its tab came forward (" + whyNot + ")");
    const QString message =
        QStringLiteral("Another program changed \"%1\", and its new version cannot be shown.").arg(file.fileName());
    const QString details = whyNot + QStringLiteral("\n\nThe tab keeps the text it showed before.");
    runModal([&] { services_.prompter->showNotice(message, details); });
}

void DocumentTabs::selectNextDocument() { selectDocumentAtOffset(1); }

void DocumentTabs::selectPreviousDocument() { selectDocumentAtOffset(-1); }

void DocumentTabs::selectDocumentAtOffset(qsizetype offset) {
    const auto active = activeDocumentIndex();
    const qsizetype count = openDocuments_.size();
    if (!active || count < 2) return;
    activateDocument(openDocuments_[(*active + offset + count) % count].id);
}

void DocumentTabs::removeDocument(const QUuid& id) {
    WorkspaceChanges::Batch batch(changes_);
    const auto index = indexOfDocument(id);
    if (!index) return;
    const bool wasActive = activeDocumentID_ == id;
    if (wasActive) {
        autosaveTimer_.stop();
        autosaveHeld_ = false;
    }
    forgetSaveFailure(id);
    openDocuments_.removeAt(*index);
    changes_.mark(WorkspaceField::openDocuments);
    if (!wasActive) return;

    if (!openDocuments_.isEmpty()) {
        const qsizetype next = std::min(*index, openDocuments_.size() - 1);
        changes_.assign(activeDocumentID_, std::optional<QUuid>(openDocuments_[next].id), WorkspaceField::activeDocumentID);
        loadActiveDocumentState();
        lookForChangeOnDisk();
        return;
    }
    // The empty state keeps the view mode.
    changes_.assign(activeDocumentID_, std::optional<QUuid>(), WorkspaceField::activeDocumentID);
    changes_.assign(currentFileURL_, std::optional<FilePath>(), WorkspaceField::currentFileURL);
    changes_.assignText(currentFileText_, QString(), WorkspaceField::currentFileText);
    changes_.assignText(lastSavedText_, QString(), WorkspaceField::lastSavedText);
    setIsDirty(false);
}

const QList<OpenDocument>& DocumentTabs::keptTextTabs(bool settled) {
    if (settled) stashActiveDocument();
    else takeEditorKeys();
    return openDocuments_;
}

std::optional<OpenDocument> DocumentTabs::showForKeptText(const FilePath& note, const std::optional<QUuid>& open) {
    if (!(open ? activateDocument(*open) : openFileInNewTab(note))) return std::nullopt;
    return openDocuments_[*activeDocumentIndex()];
}

void DocumentTabs::putKeptTextBack(const QString& text, qsizetype caret) {
    WorkspaceChanges::Batch batch(changes_);
    OpenDocument& document = documentAt(*activeDocumentIndex());
    document.text = text;
    mirror(document);
    if (isDirty_) scheduleAutosave();
    QMetaObject::invokeMethod(
        this, [this, id = document.id, caret] { emit caretRequested(id, caret); }, Qt::QueuedConnection);
}

QUuid DocumentTabs::putKeptTextInNewDocument(const QString& text) {
    newDocument(text);
    return *activeDocumentID_;
}

void DocumentTabs::tellOfKeptTexts(const QString& message, const QString& details) {
    runModal([&] { services_.prompter->showNotice(message, details); });
}

std::optional<QString> DocumentTabs::readFile(const FilePath& file) {
    if (currentFileURL_ == file) return currentFileText_;
    if (auto open = indexOfFile(file)) return openDocuments_[*open].text;
    const bool started = services_.access->startAccessing(file);
    auto text = readNoteText(file);
    if (started) services_.access->stopAccessing(file);
    return text;
}

std::optional<FilePath> DocumentTabs::panelFolder() const {
    if (currentFileURL_) return FilePath::fromPath(QFileInfo(currentFileURL_->path()).absolutePath());
    return firstLocationFolder_ ? firstLocationFolder_() : std::nullopt;
}

void DocumentTabs::bringAppToFront() {
    // Runs after the caller's current work, for example after the views have updated.
    QMetaObject::invokeMethod(this, &DocumentTabs::bringToFrontRequested, Qt::QueuedConnection);
}

void DocumentTabs::follow(const std::function<std::optional<FilePath>(const FilePath&)>& followed) {
    WorkspaceChanges::Batch batch(changes_);
    for (qsizetype i = 0; i < openDocuments_.size(); ++i) {
        if (!openDocuments_[i].fileURL) continue;
        if (auto moved = followed(*openDocuments_[i].fileURL)) {
            documentAt(i).fileURL = moved;
            documentAt(i).fileSystem = NoteWriter::fileSystemOf(*moved);
        }
    }
    if (currentFileURL_) {
        if (auto moved = followed(*currentFileURL_)) changes_.assign(currentFileURL_, moved, WorkspaceField::currentFileURL);
    }
}


}  // namespace ombrel
