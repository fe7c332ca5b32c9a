#include "app/navigation/BacklinksState.h"

#include "app/platform/BackgroundWork.h"
#include "app/platform/CoreConversions.h"

#include "core/index/LinkStore.h"
#include "core/index/VaultIndex.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <map>
#include <mutex>
#include <unordered_set>

namespace ombrel {
namespace {

QString trimmedSpacesAndTabs(QStringView line) {
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && (line[start] == u' ' || line[start] == u'\t')) ++start;
    while (end > start && (line[end - 1] == u' ' || line[end - 1] == u'\t')) --end;
    return line.sliced(start, end - start).toString();
}

// The lines of the notes one computation quotes, each note read once. A note that is not a regular file (a FIFO
// would block the worker), cannot be read or is not valid UTF-8 has no lines.
class SourceLines {
public:
    QString line(const QString& path, std::optional<std::int64_t> number) {
        if (!number || *number < 1) return {};
        auto it = files_.find(path);
        if (it == files_.end()) it = files_.emplace(path, read(path)).first;
        const QStringList& lines = it->second;
        if (*number > lines.size()) return {};
        return trimmedSpacesAndTabs(lines.at(static_cast<qsizetype>(*number - 1)));
    }

private:
    static QStringList read(const QString& path) {
        if (!QFileInfo(path).isFile()) return {};
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QByteArray bytes = file.readAll();
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(bytes);
        if (decoder.hasError()) return {};
        return text.split(u'\n');
    }

    std::map<QString, QStringList> files_;
};

}  // namespace

class BacklinksState::NameTable {
public:
    // The rule of offers (MentionOffers) over the notes of `vault`, made on first use for that revision.
    std::shared_ptr<const MentionOffers> offers(const VaultIndex& vault, qint64 revision) {
        std::lock_guard lock(mutex_);
        if (revision != revision_) {
            offers_.clear();
            revision_ = revision;
        }
        std::shared_ptr<const MentionOffers>& made = offers_[vault.rootURL()];
        if (!made) {
            std::vector<LinkCandidate> notes;
            for (const IndexedFile& file : vault.allFiles()) notes.push_back({file.id, file.path, file.filename});
            made = std::make_shared<const MentionOffers>(std::move(notes));
        }
        return made;
    }

private:
    std::mutex mutex_;
    qint64 revision_ = 0;
    std::map<std::string, std::shared_ptr<const MentionOffers>> offers_;  // by vault root
};

BacklinksState::BacklinksState(BackgroundWork& background, std::shared_ptr<Preferences> preferences,
                               Computation computation)
    : StoredVisibility(std::move(preferences), QStringLiteral("backlinksVisible")),
      background_(background),
      names_(std::make_shared<NameTable>()),
      computation_(computation ? std::move(computation) : Computation(&BacklinksState::compute)) {
    debounce_.setSingleShot(true);
    debounce_.setInterval(kDebounceMs);
    connect(&debounce_, &QTimer::timeout, this, &BacklinksState::startComputation);
}

BacklinksState::~BacklinksState() = default;

void BacklinksState::update(const std::optional<FilePath>& file, std::vector<std::shared_ptr<VaultIndex>> vaults,
                            qint64 revision) {
    debounce_.stop();
    pending_.reset();
    const quint64 request = ++lastRequest_;
    requestedPath_ = file ? toStdString(file->path()) : std::string();
    if (!file || requestedPath_ != shownPath_) {
        QMetaObject::invokeMethod(
            this, [this, request] {
                if (request == lastRequest_) clearFor(requestedPath_);
            },
            Qt::QueuedConnection);
    }
    if (!file) return;
    pending_ = Pending{requestedPath_, std::move(vaults), revision, request};
    debounce_.start();
}

void BacklinksState::startComputation() {
    if (!pending_) return;
    const quint64 request = pending_->request;
    const std::string path = pending_->path;
    background_.run(
        this,
        [work = std::move(*pending_), names = names_, compute = computation_] {
            return compute(work.path, work.vaults, *names, work.revision);
        },
        [this, request, path](Result result) { adopt(request, path, std::move(result)); });
    pending_.reset();
}

void BacklinksState::adopt(quint64 request, const std::string& path, Result result) {
    // A slow computation may end after a faster one for a later request: only the shown note's newest counts.
    if (path != requestedPath_ || request < shownRequest_) return;
    shownRequest_ = request;
    shownPath_ = path;
    publish(std::move(result));
}

// The lists of another note go; the names too, so that no link is made with them. Only a list that changes is
// announced.
void BacklinksState::clearFor(const std::string& path) {
    shownPath_ = path;
    currentFilename_.clear();
    currentLinkTarget_.clear();
    if (!backlinks_.isEmpty()) {
        backlinks_.clear();
        emit backlinksChanged();
    }
    if (!unlinkedMentions_.isEmpty()) {
        unlinkedMentions_.clear();
        emit unlinkedMentionsChanged();
    }
}

void BacklinksState::publish(Result result) {
    currentFilename_ = std::move(result.filename);
    currentLinkTarget_ = std::move(result.linkTarget);
    backlinks_ = std::move(result.backlinks);
    emit backlinksChanged();
    unlinkedMentions_ = std::move(result.unlinkedMentions);
    emit unlinkedMentionsChanged();
}

void BacklinksState::removeUnlinkedMention(const QUuid& id) {
    if (unlinkedMentions_.removeIf([&](const Backlink& entry) { return entry.id == id; }) > 0) {
        emit unlinkedMentionsChanged();
    }
}

BacklinksState::Result BacklinksState::compute(const std::string& absolutePath,
                                               const std::vector<std::shared_ptr<VaultIndex>>& vaults,
                                               NameTable& names, qint64 revision) {
    Result result;
    SourceLines sources;
    std::unordered_set<std::string> linkedPaths;  // of every vault so far: roots are not compared
    for (const auto& vault : vaults) {
        const std::optional<IndexedFile> file = vault->file(absolutePath);
        if (!file) continue;
        const QString root = toQString(vault->rootURL());
        // What a link to the note writes and which mentions are offered for it: the rule Auto-Link follows too.
        const std::shared_ptr<const MentionOffers> offers = names.offers(*vault, revision);
        const std::optional<std::size_t> position = offers->positionOf(file->id);
        result.filename = toQString(file->filename);
        const std::optional<std::string> target = position ? offers->linkTarget(*position) : std::nullopt;
        result.linkTarget = target ? toQString(*target) : QString();

        for (const LinkRecord& link : vault->backlinks(file->id)) {
            if (!link.sourcePath) continue;
            const QString sourcePath = toQString(*link.sourcePath);
            linkedPaths.insert(*link.sourcePath);
            result.backlinks.append(Backlink{
                QUuid::createUuid(),
                link.sourceFilename ? toQString(*link.sourceFilename) : sourcePath,
                sourcePath,
                sources.line(root + u'/' + sourcePath, link.lineNumber),
                link.lineNumber.value_or(1),
                root,
            });
        }
        // A note whose mentions are not offered (a short name, or one no link can reach: its name holds "|", "#",
        // "^", "[" or "]") lists none; of notes sharing its name, a mention is listed for the nearest alone.
        const std::optional<std::size_t> name = position ? offers->nameOf(*position) : std::nullopt;
        if (!name) continue;
        const MentionOffers::Query query = offers->query(*name);
        for (const UnlinkedMention& mention : vault->unlinkedMentions(query.name, query.excluding, query.sharing)) {
            if (linkedPaths.contains(mention.file.path) || offers->offeredFor(*name, mention) != position) continue;
            result.unlinkedMentions.append(Backlink{
                QUuid::createUuid(),
                toQString(mention.file.filename),
                toQString(mention.file.path),
                toQString(mention.contextLine),
                mention.lineNumber,
                root,
            });
        }
    }
    return result;
}

}  // namespace ombrel
