#include "app/navigation/BacklinksState.h"

#include "app/platform/BackgroundWork.h"
#include "app/platform/CoreConversions.h"

#include "core/index/NoteFileName.h"
#include "core/index/VaultIndex.h"
#include "core/parse/UnlinkedMention.h"
#include "core/sys/Text.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <map>
#include <mutex>
#include <unordered_map>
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

// What a link to `file` writes: `preferred`, else its path without the extension, else its whole path; the first
// that a link can hold and that the index reads as this note. "" when none can.
QString reachingTarget(const VaultIndex& vault, const IndexedFile& file, const QString& preferred) {
    for (const QString& target : {preferred, toQString(std::string(NoteFileName::pathWithoutExtension(file.path))),
                                  toQString(file.path)}) {
        if (!isLinkTarget({reinterpret_cast<const char16_t*>(target.utf16()), static_cast<std::size_t>(target.size())}))
            continue;
        const auto named = vault.resolveLink(toStdString(target));
        if (named && named->id == file.id) return target;
    }
    return {};
}

}  // namespace

class BacklinksState::NameTable {
public:
    // The counts of `name` and `path` keys over every note of `vaults`, built on first use for that revision.
    std::pair<int, int> counts(const std::string& filename, const std::string& path,
                               const std::vector<std::shared_ptr<VaultIndex>>& vaults, qint64 revision) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> roots;
        for (const auto& vault : vaults) roots.push_back(vault->rootURL());
        if (!built_ || revision != revision_ || roots != roots_) {
            names_.clear();
            stems_.clear();
            for (const auto& vault : vaults) {
                for (const IndexedFile& file : vault->allFiles()) {
                    ++names_[text::caseFoldedKey(file.filename)];
                    ++stems_[text::caseFoldedKey(NoteFileName::pathWithoutExtension(file.path))];
                }
            }
            built_ = true;
            revision_ = revision;
            roots_ = std::move(roots);
        }
        const auto count = [](const auto& map, const std::string& key) {
            const auto it = map.find(key);
            return it == map.end() ? 0 : it->second;
        };
        return {count(names_, text::caseFoldedKey(filename)),
                count(stems_, text::caseFoldedKey(NoteFileName::pathWithoutExtension(path)))};
    }

private:
    std::mutex mutex_;
    bool built_ = false;
    qint64 revision_ = 0;
    std::vector<std::string> roots_;
    std::unordered_map<std::string, int> names_;
    std::unordered_map<std::string, int> stems_;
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

QString BacklinksState::linkTarget(const std::string& filename, const std::string& path, int sameNameCount,
                                   int samePathStemCount) {
    if (sameNameCount < 2) return toQString(filename);
    if (samePathStemCount < 2) return toQString(std::string(NoteFileName::pathWithoutExtension(path)));
    return toQString(path);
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
        const auto [sameName, sameStem] = names.counts(file->filename, file->path, vaults, revision);
        result.filename = toQString(file->filename);
        result.linkTarget = reachingTarget(*vault, *file, linkTarget(file->filename, file->path, sameName, sameStem));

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
        // A note no link can reach (its name holds "|", "#", "^", "[" or "]") is offered no mention to link.
        if (result.linkTarget.isEmpty()) continue;
        for (const UnlinkedMention& mention : vault->unlinkedMentions(file->filename, file->id)) {
            if (linkedPaths.contains(mention.file.path)) continue;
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
