// The open documents: the tabs, the mirror of the active one (its file, text, saved text, dirty flag and view
// mode), untitled numbering, saving and autosave, closing with the unsaved-changes review, changes another
// program made to the shown file or to a tab's file while it was not shown, and linking an unlinked mention. The active document's text lives here and
// nowhere else. Before the active tab is left or its content replaced, its edits are made safe: a pending
// autosave is cancelled and a dirty file-backed tab saved at once, then the mirror is stashed. While a question,
// notice or panel is open nothing is autosaved, so that a note asked about is never written behind the user's
// back. A failed save leaves the tab unsaved, and the save is tried again. It never keeps the user from another
// note: the note stays in its tab with its unsaved text, and the other opens in a tab of its own. Where a failed
// save is one the user asked for (a Save) or stops what they asked for (a close, a review), the user is told why
// and offered Save As…. Any other (the autosave, the save before another note is shown) is never asked about, as
// the user may be typing: it stands in saveFailure() until a later save of the tab goes through, for the document
// area to show with a way to save elsewhere, without taking the keyboard.
//
// Operations report through their result and the diagnostic log, never by throwing. Main thread only, except
// flushEditorBuffer() and the static linkMentions() and linkMentionsInFile().
#pragma once

#include "app/platform/FilePath.h"
#include "app/workspace/KeptTexts.h"
#include "app/workspace/NoteText.h"
#include "app/workspace/NoteWriter.h"
#include "app/workspace/OpenDocument.h"
#include "app/workspace/RecentFiles.h"
#include "app/workspace/WorkspaceChanges.h"
#include "app/workspace/WorkspaceServices.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>


namespace ombrel {

class DocumentTabs final : public QObject, private KeptTexts::Tabs {
    Q_OBJECT
public:
    static constexpr int kAutosaveDelayMs = 1000;
    // After a failed autosave the next attempt comes this long after, also without another edit.
    static constexpr int kSaveRetryDelayMs = 5000;

    // The lane of the app's background work that writes the autosaves, one at a time.
    static constexpr QLatin1String kSaveLane{"note saves"};

    // Every note is written through `writer`.
    DocumentTabs(WorkspaceChanges& changes, const WorkspaceServices& services, RecentFiles& recents,
                 NoteWriter& writer, QObject* parent = nullptr);
    // Waits for the autosave being written, as the writer must outlive it.
    ~DocumentTabs() override;

    // The workspace's one note writer, for the parts that write a note of their own (a scratchpad saved, a
    // proposal accepted).
    NoteWriter& noteWriter() { return writer_; }

    // ---- Observed fields
    const std::optional<FilePath>& currentFileURL() const { return currentFileURL_; }
    const QString& currentFileText() const { return currentFileText_; }
    bool isDirty() const { return isDirty_; }
    ViewMode currentViewMode() const { return currentViewMode_; }
    const QList<OpenDocument>& openDocuments() const { return openDocuments_; }
    const std::optional<QUuid>& activeDocumentID() const { return activeDocumentID_; }
    qint64 nextUntitledNumber() const { return nextUntitledNumber_; }
    const QString& lastSavedText() const { return lastSavedText_; }
    // Also while its write runs, until its result is taken in.
    bool isAutosavePending() const {
        return autosaveTimer_.isActive() || autosaveQueued_ || autosaveHeld_ || runningSave_ || autosaveWaiting_;
    }
    // Why the tab's latest save failed, while that stands: a later save that goes through (or finds nothing left
    // to save), a save elsewhere or the tab's closing ends it. None otherwise.
    std::optional<QString> saveFailure(const QUuid& id) const;
    // The tab whose standing failure came last; none while no failure stands.
    std::optional<QUuid> latestSaveFailure() const;

    // The editor's binding writes the text here; the document view then calls currentTextDidChange().
    void setCurrentFileText(const QString& text);
    // The same for a text that equals `before` outside `changed` (`endA` in `before`, `endB` in `text`): while the
    // current text is still `before`, it is compared with the new one, and the saved one, in that stretch alone.
    void setCurrentFileText(const QString& text, const QString& before, const DifferingStretch& changed);
    // While the current text's change is announced: the text it replaced and where the two can differ, when the
    // editor said so; for the views that take the text from the one before. None otherwise.
    struct TextChange {
        QString before;
        QString after;
        DifferingStretch stretch;
    };
    std::optional<TextChange> currentTextChange() const;
    void setCurrentViewMode(ViewMode mode);

    // ---- The mirror of the active tab
    std::optional<qsizetype> activeDocumentIndex() const;
    void makeActive(const OpenDocument& document);
    void loadActiveDocumentState();
    // Passes the gate below (finishRunningSave), then the active tab takes the editor's latest keys.
    void stashActiveDocument();
    // Asks the editor to hand over its pending text; callable from any thread except one the main thread is
    // waiting for. Returns after the editor's observer has run.
    void flushEditorBuffer();

    // The lane of the background work on which the file of a tab brought forward is read; a quit lets it go.
    static QString changeOnDiskLane() { return QStringLiteral("tabs brought forward"); }

    // ---- Tabs. False only when the operation did not complete.
    bool openFile(const FilePath& file);
    bool openFileInNewTab(const FilePath& file);
    bool newUntitledDocument();
    bool newDocument(const QString& content);
    bool activateDocument(const QUuid& id);
    void selectNextDocument();
    void selectPreviousDocument();
    void removeDocument(const QUuid& id);
    // The text of an open tab of the file, else the file's text; none when it cannot be read.
    std::optional<QString> readFile(const FilePath& file);
    void bringAppToFront();

    // Where the file panels (Open, Save As, Export) start: the shown note's folder, else the first location's;
    // none without either, and the panel then starts where Qt chooses.
    std::optional<FilePath> panelFolder() const;
    // The first location's folder, for panelFolder; the workspace gives it, the tabs know no locations.
    void setFirstLocationFolder(std::function<std::optional<FilePath>()> firstLocation) {
        firstLocationFolder_ = std::move(firstLocation);
    }

    // ---- Saving and autosave
    // The autosave writes on the lane kSaveLane, and its result is taken in on the main thread once written: the
    // window never waits for the disk while the user types.
    void currentTextDidChange();
    void scheduleAutosave();
    bool flushPendingAutosave();
    // The one gate before a tab's saved state is read, judged or changed: waits for the autosave being written, if
    // any, and takes its result in. Every such operation passes it first (most through stashActiveDocument), as
    // does one about to rename or move a note's file; what was found before it (a read of a tab's file, a text
    // made off the main thread) is judged against the saved state after it.
    void finishRunningSave();
    // For a quit that asks nothing, before it waits for any disk, and again after its last saves: the text of
    // every note not written yet is kept in the app's data folder (readable by the user alone), to be offered back
    // at the next start; so is the text of a document that holds a text kept so and not yet in a file, in that
    // text's own kept file. The autosave being written counts as not written; a save that lands later makes the
    // kept file redundant, and it goes.
    void keepUnwrittenTexts();
    // At a start, once the launch work runs, the kept texts are read off the main thread and put back, unsaved:
    // each in its note's tab (saved from there as any change) when `mayHold` takes the note, its tab holds no
    // other unsaved text and the note still holds what it held when the text was kept; else in a new document,
    // the note left alone. The user is told, also of a kept file that is not taken back. See KeptTexts.
    void offerKeptTexts(std::function<bool(const FilePath& note)> mayHold) { keptTexts_.offer(std::move(mayHold)); }
    bool saveDocument(qsizetype position, bool closing);
    bool saveUntitledWithPanel(qsizetype position, bool closing);
    // Save As… for the tab (its editor's latest keys taken in first): its text goes to the file the user picks in
    // the save panel, and the tab holds that file from then on. False when the file is open in another tab or its
    // write failed (both told); a cancelled panel is no failure.
    bool saveDocumentAs(const QUuid& id);
    SaveChoice confirmSaveChanges(const OpenDocument& document);

    // ---- Closing and the unsaved-changes review
    bool closeDocument(const QUuid& id);
    void discardChanges(const QUuid& id);
    bool reviewUnsavedDocuments();
    bool confirmTermination();
    // Closes the tabs whose files `affects` names (an item about to go to the Trash), asking about unsaved
    // edits first; `trash` runs between the questions and the closing, and nothing closes when it fails. False
    // when a question was cancelled, a save failed or `trash` did.
    bool closeTabsFor(const std::function<bool(const FilePath&)>& affects, const std::function<bool()>& trash);
    // Points every tab and the current file at or below `item` to where it now is (see RecentFiles::follow).
    void follow(const std::function<std::optional<FilePath>(const FilePath&)>& followed);

    // ---- The shown document changed on disk
    // Text already in the shown file (another program's, or an accepted proposal's) becomes both its current and
    // its saved text: nothing is written again, and a failure of the tab's last save no longer stands.
    void applyExternalChange(const QString& text);

    // ---- Linking an unlinked mention
    struct TextRange {
        qsizetype position = 0;
        qsizetype length = 0;
        friend bool operator==(const TextRange&, const TextRange&) = default;
    };
    // Rewrites the first mention of `mention` on `line` (1-based, lines counted at line feeds) of the note as a
    // link to `target` as the core's mentionLink writes it: "[[target]]" when the mention is written so, else
    // "[[target|the mention as written]]" ("\|" in a table row). Saves the note and updates its tab. False when
    // nothing was rewritten.
    bool linkUnlinkedMention(const FilePath& source, const QString& mention, const QString& target, qint64 line);
    static std::optional<QString> replaceMention(const QString& text, qint64 line, const QString& mention,
                                                 const QString& target);

    // Several mentions of one note linked at once (Link All): the note is read once, each mention is rewritten in
    // the text the one before left, in order, and the note is written once, so that it ends as that many calls of
    // linkUnlinkedMention in the same order would leave it.
    struct MentionLink {
        QString mention;
        QString target;
        qint64 line = 0;
    };
    // The text with `links` made one after the other, and which of them were made.
    struct LinkedText {
        QString text;
        std::vector<bool> made;
    };
    // Ends early, with what it made by then, once `stop` is asked for.
    static LinkedText linkMentions(const QString& text, const QList<MentionLink>& links,
                                   const std::stop_token& stop = {});
    // What linking the mentions of one note did.
    struct LinkedFile {
        std::vector<bool> made;          // which links were made: all false when nothing was written
        QString read;                    // the text the links were made in
        std::optional<QString> written;  // the text the note holds now; none when nothing was written
        QString failure;                 // the log line of a failed read or write
        QString cause;                   // the same in the user's words, without the note's name
    };
    // linkUnlinkedMention for every link of the list, through the note's tab when a tab holds it.
    LinkedFile linkUnlinkedMentions(const FilePath& source, const QList<MentionLink>& links);
    bool isOpen(const FilePath& file) const { return indexOfFile(file).has_value(); }
    // While a question, notice or panel is open, no open note may be written: the user may be deciding about it.
    bool isAskingUser() const { return openModals_ > 0; }

    // A tab's note with unsaved edits, its links made off the main thread: unsavedText is the tab's text while
    // it holds edits not saved yet (the editor's pending keystrokes included), else none; linkThroughTab then
    // writes `linked`, made in that text `from`, through the tab as linkUnlinkedMentions does, the tab taking it
    // as its saved text. None, and nothing written, when no tab holds the note or its text is no longer `from`.
    std::optional<QString> unsavedText(const FilePath& file);
    std::optional<LinkedFile> linkThroughTab(const FilePath& source, const QString& from, const LinkedText& linked);

    // The same for the note's file alone, in two halves: linkMentionsInFile reads, rewrites and writes the note,
    // on any thread, and writes nothing once `stop` is asked for; adoptLinkedFile then, on the main thread, logs
    // a failure and hands the written text to a tab that holds the note unchanged since it was read.
    static LinkedFile linkMentionsInFile(NoteWriter& writer, const FilePath& source, const QList<MentionLink>& links,
                                         const std::stop_token& stop = {});
    void adoptLinkedFile(const FilePath& source, const LinkedFile& linked);
    // The index's mention rule (firstMention) over `line` taken as a whole text: a whole word, letter case
    // ignored under full case folding, outside links, code, math, markup, URLs and tags.
    static std::optional<TextRange> firstUnlinkedOccurrence(const QString& mention, const QString& line);

signals:
    void currentFileURLChanged();
    void currentFileTextChanged();
    void isDirtyChanged();
    void currentViewModeChanged();
    void openDocumentsChanged();
    void activeDocumentIDChanged();
    void nextUntitledNumberChanged();
    void lastSavedTextChanged();
    // The editor answers by writing its whole text into currentFileText before returning; connect directly.
    void flushEditorBufferRequested();
    // Asks the shell to show the document window and bring the app to the front; sent after the current work.
    void bringToFrontRequested();
    // A file the workspace has just written (the after-save categoriser listens); sent after the current work.
    void fileSaved(const ombrel::FilePath& file);
    // A failure began, changed its reason or ended (saveFailure()).
    void saveFailuresChanged();
    // An autosave writes `text` to `file` off the main thread; none once its write has ended and its result is taken
    // in (lastSavedText then says what the file holds). Meanwhile the file may show the text before that result.
    void autosaveWriting(const ombrel::FilePath& file, const std::optional<QString>& text);
    // A text kept at an earlier quit is back in the tab: where the caret goes in its text once the tab is shown,
    // the end of what was typed. Sent after the current work.
    void caretRequested(const QUuid& tab, qsizetype position);

private:
    // What became of a document whose save failed: saved elsewhere after all, left unsaved (Don't Save), or
    // the user stopped what was going on.
    enum class FailedSaveOutcome { savedAs, dontSave, cancel };

    void setIsDirty(bool dirty) { changes_.assign(isDirty_, dirty, WorkspaceField::isDirty); }
    OpenDocument& documentAt(qsizetype position);  // marks openDocuments changed
    // The five mirror fields from a tab, in this order: file, text, saved text, dirty flag, view mode.
    void mirror(const OpenDocument& document);
    void mirrorSavedFile(const FilePath& file, const QString& written);
    // The active tab's saved text becomes `written`.
    void assignSavedText(const QString& written);
    std::optional<qsizetype> indexOfDocument(const QUuid& id) const;
    std::optional<qsizetype> indexOfFile(const FilePath& file) const;
    bool isActive(qsizetype position) const { return activeDocumentIndex() == position; }
    // The active tab takes the editor's latest keys, its saved state as it is known.
    void takeEditorKeys();
    // The tab of `file`, once past the gate (stashActiveDocument); none when no tab holds it.
    std::optional<qsizetype> settledTabOf(const FilePath& file);
    // The tab's text and saved text, and the mirror's when it is the active tab: `written` was just written.
    void takeAsSaved(qsizetype position, const QString& written);

    bool openFileInTab(const FilePath& file, bool inNewTab);
    // Holds the note of a tab just brought forward against its file, which may have changed while it was not shown:
    // the file is read and compared with the tab's saved text on a lane of the background work, and
    // takeChangeOnDisk takes what was found.
    void lookForChangeOnDisk();
    // What the read found: the file's text when it is not the saved text; none when it is, or when the file is
    // gone or cannot be read, then with the sentence that says why when there is one (readNoteText).
    struct ChangeOnDisk {
        std::optional<QString> text;
        QString whyNot;
    };
    static ChangeOnDisk readChangeOnDisk(const FilePath& file, const QString& savedText);
    void takeChangeOnDisk(const QUuid& id, const FilePath& file, const QString& savedText, const ChangeOnDisk& found);
    // The file of the shown tab was left unread: says why.
    void tellChangeNotRead(const FilePath& file, const QString& whyNot);
    // Finishes the saves cut off in the folder of `file` before it is read, or says where their text is.
    void finishInterruptedWrites(const FilePath& file);
    // After `file` could not be read: says so when its name lost bytes that were not UTF-8 on the way here.
    void tellNameLost(const FilePath& file);
    bool createUntitledDocument(const QString& text, const QString& logPrefix);
    void selectDocumentAtOffset(qsizetype offset);
    void runAutosave();
    // The autosave of the tab at `position`, written on the lane; `retry`: it tries again after a failure.
    struct RunningSave;
    void startSave(qsizetype position, bool retry);
    // Waits for the autosave being written, if any, and takes its result in.
    void takeRunningSave();
    void takeSaveResult(const RunningSave& save);
    // Whether the tab's text differs from its saved text; the active tab's compared where they can differ alone.
    bool hasUnsavedChanges(qsizetype position);
    bool currentDiffersFromSaved();
    // saveDocument() for the document at `position`; `asked`: the user asked for this save (a Save command or
    // answer), so a failure is told again even if it was told before.
    bool save(qsizetype position, bool closing, bool asked);
    // The user answered Save about the document: it is written, and a failed write is asked about at once
    // (Save As…, Cancel, Don't Save), so that it never stops a close or a review without a word.
    FailedSaveOutcome saveAnswered(const QUuid& id);
    // Saves the document under a path the user picks. A path open in another tab is refused.
    bool saveDocumentWithPanel(const QUuid& id, const QString& proposedName, bool closing, bool wasUntitled);
    void scheduleAfterSave(const FilePath& file);
    FailedSaveOutcome askAfterFailedSave(const QUuid& id);
    bool review(bool discardOnDontSave);
    // Shows a question, notice or panel. Its event loop lets timers fire, so the autosave waits until it closes; one
    // held back meanwhile then runs, unless `declined` says the answer was not to save.
    void runModal(const std::function<void()>& show, const std::function<bool()>& declined = {});
    // flushPendingAutosave() for a caller that asks about a failed save itself.
    bool flushBeforeAskingAboutFailure();
    // A failed write of a file-backed tab: logged when the reason is new for the tab, and kept as the tab's
    // standing failure; told in a notice when `asked`, unless a question about the failure follows at once. True
    // when the user saved the document elsewhere from the notice.
    bool reportSaveFailure(const OpenDocument& document, const QString& error, bool asked);
    bool tellSaveFailure(const QUuid& id, bool asked);
    // The tab's failure is over.
    void forgetSaveFailure(const QUuid& id);

    // The tab's text is in a file now, or the user let it go: its kept file goes.
    void dropKeptText(const QUuid& id) { keptTexts_.drop(id); }
    // KeptTexts::Tabs
    const QList<OpenDocument>& keptTextTabs(bool settled) override;
    std::optional<OpenDocument> showForKeptText(const FilePath& note, const std::optional<QUuid>& open) override;
    void putKeptTextBack(const QString& text, qsizetype caret) override;
    QUuid putKeptTextInNewDocument(const QString& text) override;
    void tellOfKeptTexts(const QString& message, const QString& details) override;
    QObject& keptTextContext() override { return *this; }

    WorkspaceChanges& changes_;
    const WorkspaceServices& services_;
    RecentFiles& recents_;
    NoteWriter& writer_;
    KeptTexts keptTexts_{*this, changes_, services_};

    std::optional<FilePath> currentFileURL_;
    QString currentFileText_;
    bool isDirty_ = false;
    ViewMode currentViewMode_ = ViewMode::edit;
    QList<OpenDocument> openDocuments_;
    std::optional<QUuid> activeDocumentID_;
    qint64 nextUntitledNumber_ = 1;
    QString lastSavedText_;
    QTimer autosaveTimer_;  // the pending autosave, or the next attempt after a failed one
    QString lastSaveFailure_;  // the system's description of the latest failed write
    int openModals_ = 0;
    bool autosaveHeld_ = false;  // an autosave came due while a question was open
    int quietFailures_ = 0;      // while positive, a failed save is asked about by the caller instead of told
    bool autosaveIsRetry_ = false;  // the pending autosave tries again after a failure, with no edit since
    bool retryingSave_ = false;     // while that attempt runs
    std::shared_ptr<RunningSave> runningSave_;  // the autosave being written
    bool autosaveWaiting_ = false;  // an autosave came due while that one ran
    bool autosaveQueued_ = false;   // the timer went off; its queued run has not begun
    // Where the current text and the saved text can differ, while both are the texts it was found for.
    struct KnownDifference {
        QString current;
        QString saved;
        DifferingStretch stretch;
    };
    std::optional<KnownDifference> knownDifference_;
    std::optional<TextChange> currentTextChange_;  // kept until its announcement is over
    // The tabs whose latest save failed, with the reason last logged; told: the user has been shown it.
    struct SaveFailure {
        QString reason;
        bool told = false;
        quint64 order = 0;  // when it began, among the tab failures
    };
    QHash<QUuid, SaveFailure> saveFailures_;
    quint64 saveFailuresBegun_ = 0;
    std::function<std::optional<FilePath>()> firstLocationFolder_;
};

}  // namespace ombrel
