#include "app/navigation/AutoLinkState.h"

#include "app/platform/BackgroundWork.h"
#include "app/platform/CoreConversions.h"

#include "core/index/LinkStore.h"
#include "core/index/VaultIndex.h"

#include <QHash>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <thread>
#include <unordered_map>

namespace ombrel {
namespace {

// The answers to `queries`, each in its own read block. With more than one thread the queries are shared out
// one at a time; the answers keep their questions' places. Once `stop` is asked no further query begins: a vault
// of many names takes seconds, which the quit must not wait for.
std::vector<std::vector<UnlinkedMention>> mentionsOf(const VaultIndex& vault,
                                                     const std::vector<MentionOffers::Query>& queries, int threads,
                                                     const std::stop_token& stop,
                                                     const AutoLinkState::MentionSearch& mentions) {
    std::vector<std::vector<UnlinkedMention>> found(queries.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < queries.size() && !stop.stop_requested(); i = next++) {
            found[i] = mentions ? mentions(vault, queries[i].name, queries[i].excluding, queries[i].sharing)
                                : vault.unlinkedMentions(queries[i].name, queries[i].excluding, queries[i].sharing);
        }
    };
    const int helpers = std::clamp(threads, 1, static_cast<int>(std::max<std::size_t>(queries.size(), 1))) - 1;
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(helpers));
    for (int i = 0; i < helpers; ++i) pool.emplace_back(work);
    work();
    for (std::thread& thread : pool) thread.join();
    return found;
}

MentionOffers mentionOffers(const std::vector<IndexedFile>& files) {
    std::vector<LinkCandidate> candidates;
    candidates.reserve(files.size());
    for (const IndexedFile& file : files) candidates.push_back({file.id, file.path, file.filename});
    return MentionOffers(std::move(candidates));
}

// The file a note's path leads to, by device and inode, so that a note under two names (a symbolic or a hard link)
// is known as one; none when the path leads to nothing.
using FileIdentity = std::pair<quint64, quint64>;
std::optional<FileIdentity> fileIdentity(const QString& path) {
    struct stat info {};
    if (::stat(toNativePath(path).c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)};
}

}  // namespace

std::vector<std::optional<std::string>> AutoLinkState::linkTargets(const std::vector<IndexedFile>& files) {
    const MentionOffers offers = mentionOffers(files);
    std::vector<std::optional<std::string>> targets(files.size());
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (offers.nameOf(i)) targets[i] = offers.linkTarget(i);
    return targets;
}

AutoLinkState::AutoLinkState(BackgroundWork& background, QObject* parent, MentionSearch mentions)
    : QObject(parent), background_(background), mentions_(std::move(mentions)) {
    nextStep_.setSingleShot(true);
    connect(&nextStep_, &QTimer::timeout, this, &AutoLinkState::linkNextNote);
}

// Per vault, by the core's rule of offers (MentionOffers): the notes of each name are asked about together, so that
// a mention is listed once, for the note of that name nearest the mentioning note, with the link that reaches it.
QList<AutoLinkGroup> AutoLinkState::search(const std::vector<std::shared_ptr<VaultIndex>>& vaults, int threads,
                                           const std::stop_token& stop, const MentionSearch& mentions) {
    QList<AutoLinkGroup> groups;
    QHash<QString, qsizetype> groupOf;  // exact name -> place in `groups`
    for (const auto& vault : vaults) {
        if (stop.stop_requested()) break;
        const std::vector<IndexedFile> files = vault->allFiles();
        const MentionOffers offers = mentionOffers(files);
        std::vector<MentionOffers::Query> queries;
        queries.reserve(offers.names().size());
        for (std::size_t name = 0; name < offers.names().size(); ++name) queries.push_back(offers.query(name));
        const auto found = mentionsOf(*vault, queries, threads, stop, mentions);
        const QString root = toQString(vault->rootURL());
        std::unordered_map<std::size_t, std::size_t> listed;  // target note -> its suggestions so far
        for (std::size_t q = 0; q < queries.size(); ++q) {
            // The index gave as many as it gives: those it left out come once these are linked.
            const bool queryAtLimit = found[q].size() >= LinkStore::kMentionLimit * queries[q].sharing;
            for (const UnlinkedMention& mention : found[q]) {
                const std::optional<std::size_t> offered = offers.offeredFor(q, mention);
                if (!offered) continue;  // a note that names itself
                const std::size_t t = *offered;
                const IndexedFile& target = files[t];
                const QString targetName = toQString(target.filename);
                auto place = groupOf.constFind(targetName);
                if (place == groupOf.constEnd()) {
                    place = groupOf.insert(targetName, groups.size());
                    groups.append(AutoLinkGroup{QUuid::createUuid(), targetName, {}});
                }
                AutoLinkGroup& group = groups[*place];
                group.atLimit |= queryAtLimit;
                if (++listed[t] > LinkStore::kMentionLimit) {
                    group.atLimit = true;
                    continue;
                }
                group.suggestions.append(AutoLinkSuggestion{
                    QUuid::createUuid(),
                    targetName,
                    toQString(*offers.linkTarget(t)),
                    toQString(mention.file.filename),
                    toQString(mention.file.path),
                    toQString(mention.contextLine),
                    mention.lineNumber,
                    root,
                    {},
                    toQString(target.path),
                });
            }
        }
    }
    std::stable_sort(groups.begin(), groups.end(), [](const AutoLinkGroup& a, const AutoLinkGroup& b) {
        return a.suggestions.size() > b.suggestions.size();
    });
    return groups;
}

qsizetype AutoLinkState::targetCount() const {
    QSet<QString> targets;
    for (const AutoLinkGroup& group : groups_)
        for (const AutoLinkSuggestion& s : group.suggestions) targets.insert(s.vaultRootURL + u'/' + s.targetPath);
    return targets.size();
}

void AutoLinkState::scan(std::vector<std::shared_ptr<VaultIndex>> vaults) {
    report_.reset();  // the rows it told of are about to go
    setScanning(true);
    background_.start(this, [this, vaults = std::move(vaults), mentions = mentions_](
                                const BackgroundWork::Courier& courier) {
        QList<AutoLinkGroup> groups = search(vaults, kSearchThreads, courier.stopToken(), mentions);
        if (courier.stopToken().stop_requested()) return;  // the app is quitting: a part of the result is no result
        courier.deliver([this, groups = std::move(groups)]() mutable {
            dropOtherVaults(groups);
            setGroups(std::move(groups));
            setScanning(false);
        });
    });
}

void AutoLinkState::removeSuggestion(const QUuid& id) {
    QList<AutoLinkGroup> groups = groups_;
    bool removed = false;
    for (AutoLinkGroup& group : groups) {
        removed |= group.suggestions.removeIf([&](const AutoLinkSuggestion& s) { return s.id == id; }) > 0;
    }
    if (!removed) return;
    groups.removeIf([](const AutoLinkGroup& group) { return group.suggestions.isEmpty(); });
    setGroups(std::move(groups));
}

// ---- Link All

namespace {

QString pathOf(const QList<AutoLinkSuggestion>& note) {
    return note.front().vaultRootURL + u'/' + note.front().sourcePath;
}

}  // namespace

// The notes of a pass, each with its suggestions in the window's order, in the order their first rows came.
struct AutoLinkState::LinkPass {
    NoteLinker linker;
    std::vector<QList<AutoLinkSuggestion>> notes;
    // The files taken so far, as they are once taken (a write may put a new file in a note's place): the note that
    // took each, and how it went.
    std::map<FileIdentity, std::pair<QString, NoteLinker::Result>> taken;
    std::size_t next = 0;    // the note being linked, or the next one: those before it are done
    bool onWorker = false;   // its work is with a worker
    QHash<QUuid, QString> failed;  // the suggestions of the notes that could not be read or written: why
    AutoLinkReport report;
};

AutoLinkState::NoteLinker AutoLinkState::NoteLinker::oneByOne(std::function<bool(const AutoLinkSuggestion&)> link) {
    NoteLinker linker;
    linker.take = [link = std::move(link)](const QList<AutoLinkSuggestion>& note) {
        bool linked = false;
        for (const AutoLinkSuggestion& suggestion : note) {
            if (link) linked |= link(suggestion);
        }
        return Step::done(linked ? Outcome::linked : Outcome::unchanged);
    };
    return linker;
}

AutoLinkState::~AutoLinkState() = default;

int AutoLinkState::notesLinked() const { return pass_ ? static_cast<int>(pass_->next) : 0; }
int AutoLinkState::notesToLink() const { return pass_ ? static_cast<int>(pass_->notes.size()) : 0; }

void AutoLinkState::linkAll(NoteLinker linker) {
    if (pass_) return;
    auto pass = std::make_unique<LinkPass>();
    pass->linker = std::move(linker);
    QHash<QString, std::size_t> noteOf;  // the note's file -> its place in `notes`
    for (const AutoLinkGroup& group : groups_) {
        pass->report.moreToFind |= group.atLimit;
        for (const AutoLinkSuggestion& suggestion : group.suggestions) {
            const QString file = suggestion.vaultRootURL + u'/' + suggestion.sourcePath;
            auto place = noteOf.constFind(file);
            if (place == noteOf.constEnd()) {
                place = noteOf.insert(file, pass->notes.size());
                pass->notes.emplace_back();
            }
            pass->notes[*place].append(suggestion);
        }
    }
    pass_ = std::move(pass);
    report_.reset();
    emit linkingChanged();
    linkNextNote();
}

// One note at a time: a second note on another thread could be the first one under another name (a location
// inside another, a link), and one at a time keeps the disk and the index's folder watch from being flooded.
void AutoLinkState::linkNextNote() {
    if (!pass_ || pass_->onWorker) return;
    if (pass_->next == pass_->notes.size()) {
        endLinking();
        return;
    }
    // A note that is a file the pass took under another name (a symbolic or a hard link) got its links, or not, with
    // it: taken again, it would find them made and count as unchanged, or link a mention no row listed. The note
    // that took it still leads to the same file: a file number freed by a write may have been given to another.
    if (const auto file = fileIdentity(pathOf(pass_->notes[pass_->next]))) {
        const auto taken = pass_->taken.find(*file);
        if (taken != pass_->taken.end() && fileIdentity(taken->second.first) == file) {
            const NoteLinker::Result result = taken->second.second;
            noteDone(result);
            nextStep_.start(0);
            return;
        }
    }
    using Kind = NoteLinker::Step::Kind;
    NoteLinker::Step step = pass_->linker.take ? pass_->linker.take(pass_->notes[pass_->next])
                                               : NoteLinker::Step::done(NoteLinker::Outcome::unchanged);
    switch (step.kind) {
    case Kind::later:
        nextStep_.start(kLinkLaterMs);
        return;
    case Kind::done:
        noteDone(step.result);
        nextStep_.start(0);  // the next note on a later turn, so that the window answers in between
        return;
    case Kind::work:
        break;
    }
    pass_->onWorker = true;
    background_.start(this, [work = std::move(step.work), this](const BackgroundWork::Courier& courier) {
        if (courier.stopToken().stop_requested()) return;  // the app is quitting: no further note is begun
        NoteLinker::Finish finish = work(courier.stopToken());
        courier.deliver([this, finish = std::move(finish)] {
            pass_->onWorker = false;
            const NoteLinker::Result result = finish ? finish() : NoteLinker::Result(NoteLinker::Outcome::unchanged);
            if (result.outcome == NoteLinker::Outcome::again) {
                nextStep_.start(kLinkLaterMs);
                return;
            }
            noteDone(result);
            linkNextNote();
        });
    });
}

void AutoLinkState::noteDone(const NoteLinker::Result& result) {
    const QString path = pathOf(pass_->notes[pass_->next]);
    if (const auto file = fileIdentity(path)) pass_->taken.insert_or_assign(*file, std::pair(path, result));
    switch (result.outcome) {
    case NoteLinker::Outcome::linked: ++pass_->report.notesLinked; break;
    case NoteLinker::Outcome::failed:
        ++pass_->report.notesFailed;
        for (const AutoLinkSuggestion& suggestion : pass_->notes[pass_->next])
            pass_->failed.insert(suggestion.id, result.cause);
        break;
    case NoteLinker::Outcome::unchanged:
    case NoteLinker::Outcome::again: break;
    }
    ++pass_->next;
    emit linkingChanged();
}

// The rows go in one change when the pass ends: rebuilding a long list after every note would cost the window
// more than the linking. The rows of the notes that failed stay with their causes, so that the window never
// says they are linked and says why.
void AutoLinkState::endLinking() {
    const QHash<QUuid, QString> failed = std::move(pass_->failed);
    report_ = pass_->report;
    pass_.reset();
    QList<AutoLinkGroup> groups = groups_;
    for (AutoLinkGroup& group : groups) {
        group.suggestions.removeIf([&](const AutoLinkSuggestion& s) { return !failed.contains(s.id); });
        for (AutoLinkSuggestion& suggestion : group.suggestions) suggestion.failure = failed.value(suggestion.id);
    }
    groups.removeIf([](const AutoLinkGroup& group) { return group.suggestions.isEmpty(); });
    setGroups(std::move(groups));
    emit linkingChanged();
}

void AutoLinkState::keepVaults(const QStringList& roots) {
    QSet<QString> kept(roots.begin(), roots.end());
    if (keptRoots_ == kept) return;
    keptRoots_ = std::move(kept);
    QList<AutoLinkGroup> groups = groups_;
    if (dropOtherVaults(groups)) setGroups(std::move(groups));
}

bool AutoLinkState::dropOtherVaults(QList<AutoLinkGroup>& groups) const {
    if (!keptRoots_) return false;
    bool dropped = false;
    for (AutoLinkGroup& group : groups) {
        dropped |= group.suggestions.removeIf([&](const AutoLinkSuggestion& s) {
            return !keptRoots_->contains(s.vaultRootURL);
        }) > 0;
    }
    groups.removeIf([](const AutoLinkGroup& group) { return group.suggestions.isEmpty(); });
    return dropped;
}

void AutoLinkState::setScanning(bool scanning) {
    if (isScanning_ == scanning) return;
    isScanning_ = scanning;
    emit isScanningChanged();
}

// Both fields change before either signal, so a view that reads both on either signal sees them agree; the
// groups announce first.
void AutoLinkState::setGroups(QList<AutoLinkGroup> groups) {
    groups_ = std::move(groups);
    qint64 total = 0;
    for (const AutoLinkGroup& group : groups_) total += group.suggestions.size();
    const bool totalMoved = total != totalFound_;
    totalFound_ = total;
    emit groupsChanged();
    if (totalMoved) emit totalFoundChanged();
}

}  // namespace ombrel
