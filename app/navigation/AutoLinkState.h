// Auto-Link: every place in the open vaults where a note's name is written outside a wiki-link, grouped by the
// name, for the user to turn into links one by one or all at once. One state serves every Auto-Link window of
// the run; a scan searches on a worker and replaces the groups when it ends, and Link All rewrites the notes off
// the main thread, one note at a time, counting the notes done.
#pragma once

#include "core/index/LinkStore.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace ombrel {

class BackgroundWork;
class VaultIndex;
struct IndexedFile;
struct UnlinkedMention;

struct AutoLinkSuggestion {
    QUuid id;
    QString targetFilename;  // the mentioned note's name: the text searched for
    QString targetLinkName;  // the link's target, after "[["; the words as written follow a "|" when they differ
    QString sourceFilename;
    QString sourcePath;      // vault-relative
    QString contextLine;     // trimmed
    qint64 lineNumber = 1;   // 1-based, in the indexed text
    QString vaultRootURL;    // the vault holding both notes
    QString failure;         // why Link All could not link it: its note could not be read or written
    QString targetPath;      // the mentioned note's vault-relative path: the note the link opens
};

// The suggestions of one exact note name across all vaults ("Ideas" and "ideas" are two groups); notes of one name
// in several folders or vaults share a group, each mention listed once, for the nearest of them.
struct AutoLinkGroup {
    QUuid id;
    QString targetFilename;
    QList<AutoLinkSuggestion> suggestions;
    // The index listed as many mentions of a note of this name as it lists at most: a scan after they are
    // linked finds more.
    bool atLimit = false;
};

// What the last Link All did, for the window to say.
struct AutoLinkReport {
    int notesLinked = 0;  // notes that were written with links (a note under two names counts under each)
    int notesFailed = 0;  // notes that could not be read or written: their rows stay, each with its cause
    bool moreToFind = false;  // a target was at the index's limit: a new scan finds more mentions
    friend bool operator==(const AutoLinkReport&, const AutoLinkReport&) = default;
};

class AutoLinkState final : public QObject {
    Q_OBJECT
public:
    // Mention queries of one vault run on this many threads, leaving two of the index's five readers free.
    static constexpr int kSearchThreads = 3;
    static constexpr std::size_t kMinimumNameLength = LinkStore::kShortestMentionedName;  // user-perceived characters
    // How long Link All waits before it takes again a note it could not link yet (a question is open, or the
    // note was typed into while its links were made).
    static constexpr int kLinkLaterMs = 100;

    // One mention question of a scan (VaultIndex::unlinkedMentions, the index's own unless given): the mentions of
    // `name` outside `excludingFileId`, with `sharingNotes` notes of that name.
    using MentionSearch = std::function<std::vector<UnlinkedMention>(
        const VaultIndex& vault, const std::string& name, std::int64_t excludingFileId, std::size_t sharingNotes)>;

    // The scans run on `background`, which outlives the state; its stop (the quit) ends a scan between two of its
    // questions.
    explicit AutoLinkState(BackgroundWork& background, QObject* parent = nullptr, MentionSearch mentions = {});
    ~AutoLinkState() override;

    const QList<AutoLinkGroup>& groups() const { return groups_; }
    bool isScanning() const { return isScanning_; }
    qint64 totalFound() const { return totalFound_; }
    // The notes the listed suggestions link to (notes, not names: same-name notes count apart).
    qsizetype targetCount() const;

    // Marks the state scanning and searches `vaults` (in sidebar order) on a worker. Scans are not cancelled:
    // each applies its result when it ends, and the first to end clears isScanning.
    void scan(std::vector<std::shared_ptr<VaultIndex>> vaults);
    // Drops the suggestion with that id from every group, and the groups it leaves empty.
    void removeSuggestion(const QUuid& id);

    // How Link All links the mentions of one note: its suggestions, in the order the window lists them.
    struct NoteLinker {
        enum class Outcome {
            linked,     // written with links
            unchanged,  // nothing was left to link, or it may not be written: its rows go
            failed,     // it could not be read or written: its rows stay, with the cause
            again,      // it changed while it was being linked: it is taken again a moment later
        };
        struct Result {
            Result(Outcome outcome = Outcome::linked, QString cause = {})
                : outcome(outcome), cause(std::move(cause)) {}
            Outcome outcome;
            QString cause;  // of `failed`, in the user's words
        };
        // The main thread's end of a note linked on a worker, which says how it went.
        using Finish = std::function<Result()>;
        // A note's linking on a worker: it writes nothing once `stop` is asked for.
        using Work = std::function<Finish(const std::stop_token& stop)>;
        // What `take` does with a note: done at once, work for a worker, or nothing yet (taken again a moment
        // later).
        struct Step {
            enum class Kind { done, work, later };
            Kind kind = Kind::later;
            Result result;  // of `done`
            Work work;

            static Step done(Result result) { return {Kind::done, std::move(result), {}}; }
            static Step onWorker(Work work) { return {Kind::work, {}, std::move(work)}; }
            static Step later() { return {}; }
        };
        // On the main thread, for each note in turn.
        std::function<Step(const QList<AutoLinkSuggestion>&)> take;

        // Every suggestion through `link` in turn, on the main thread; a note counts as linked when any call
        // returned true.
        static NoteLinker oneByOne(std::function<bool(const AutoLinkSuggestion&)> link);
    };
    // Links every suggestion listed now, note by note. Returns at once: the notes are taken in turn, one at a
    // time, their work on a worker off the main thread and what the main thread does with a note on a turn of
    // the event loop of its own, so that the window answers throughout. The rows stay while the pass runs; when
    // it ends, only the rows of the notes that failed are left, each with its cause, and lastReport() says what
    // the pass did. Does nothing while a pass runs. A pass stops only when the background work stops (the app
    // quits), between two notes.
    void linkAll(NoteLinker linker);
    void linkAll(std::function<bool(const AutoLinkSuggestion&)> link) {
        linkAll(NoteLinker::oneByOne(std::move(link)));
    }
    bool isLinking() const { return pass_ != nullptr; }
    // The notes of the running pass that are done, and all of them.
    int notesLinked() const;
    int notesToLink() const;
    // What the last Link All did; none before the first and once a scan or another pass begins.
    const std::optional<AutoLinkReport>& lastReport() const { return report_; }
    // Lists only the suggestions of these vault roots (the open locations'): the rows of any other root go at
    // once, and a scan that ends later brings none of them back. Until the first call every root counts.
    void keepVaults(const QStringList& roots);

    // The search itself, on any thread: the groups in order, largest first, ties in the order their names first
    // appeared. `threads` 1 runs every query on the calling thread. Once `stop` is asked no further query begins,
    // and what was found so far comes back.
    static QList<AutoLinkGroup> search(const std::vector<std::shared_ptr<VaultIndex>>& vaults,
                                       int threads = kSearchThreads, const std::stop_token& stop = {},
                                       const MentionSearch& mentions = {});
    // What a link to each note of one vault's list writes (MentionOffers::linkTarget), in order; none for a note
    // whose mentions are never offered (MentionOffers::nameOf).
    static std::vector<std::optional<std::string>> linkTargets(const std::vector<IndexedFile>& files);

signals:
    void groupsChanged();
    void isScanningChanged();
    void totalFoundChanged();
    // A pass began or ended, or one more of its notes is done.
    void linkingChanged();

private:
    struct LinkPass;

    void setScanning(bool scanning);
    // Takes the pass's next note: on the main thread, or hands it to a worker; ends the pass after the last.
    void linkNextNote();
    void noteDone(const NoteLinker::Result& result);
    void endLinking();
    void setGroups(QList<AutoLinkGroup> groups);
    // The groups without the suggestions of vaults that are no longer kept, and without the groups that leaves
    // empty; the order stays. False when nothing had to go.
    bool dropOtherVaults(QList<AutoLinkGroup>& groups) const;

    BackgroundWork& background_;
    MentionSearch mentions_;
    QList<AutoLinkGroup> groups_;
    std::optional<QSet<QString>> keptRoots_;
    bool isScanning_ = false;
    qint64 totalFound_ = 0;
    std::unique_ptr<LinkPass> pass_;
    std::optional<AutoLinkReport> report_;
    QTimer nextStep_;  // the pass's next turn on the main thread
};

}  // namespace ombrel
