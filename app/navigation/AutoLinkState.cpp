#include "app/navigation/AutoLinkState.h"

#include "app/platform/BackgroundWork.h"
#include "app/platform/CoreConversions.h"

#include "core/index/NoteFileName.h"
#include "core/index/VaultIndex.h"
#include "core/sys/Text.h"
#include "core/sys/Unicode.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <unordered_map>

namespace ombrel {
namespace {

// The mentions of every note of `files` at the positions of `queried`, each query in its own read block. With
// more than one thread the queries are shared out one at a time; the answers keep their notes' places.
std::vector<std::vector<UnlinkedMention>> mentionsOf(const VaultIndex& vault, const std::vector<IndexedFile>& files,
                                                     const std::vector<std::size_t>& queried, int threads) {
    std::vector<std::vector<UnlinkedMention>> found(queried.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < queried.size(); i = next++) {
            const IndexedFile& file = files[queried[i]];
            found[i] = vault.unlinkedMentions(file.filename, file.id);
        }
    };
    const int helpers = std::clamp(threads, 1, static_cast<int>(std::max<std::size_t>(queried.size(), 1))) - 1;
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(helpers));
    for (int i = 0; i < helpers; ++i) pool.emplace_back(work);
    work();
    for (std::thread& thread : pool) thread.join();
    return found;
}

}  // namespace

AutoLinkState::AutoLinkState(BackgroundWork& background, QObject* parent)
    : QObject(parent), background_(background) {}

std::vector<std::string> AutoLinkState::linkNames(const std::vector<IndexedFile>& files) {
    std::vector<std::string> keys;
    keys.reserve(files.size());
    std::unordered_map<std::string, int> counts;
    for (const IndexedFile& file : files) ++counts[keys.emplace_back(text::caseFoldedKey(file.filename))];
    std::vector<std::string> names;
    names.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        names.push_back(counts[keys[i]] < 2 ? files[i].filename
                                            : std::string(NoteFileName::pathWithoutExtension(files[i].path)));
    }
    return names;
}

QList<AutoLinkGroup> AutoLinkState::search(const std::vector<std::shared_ptr<VaultIndex>>& vaults, int threads) {
    QList<AutoLinkGroup> groups;
    QHash<QString, qsizetype> groupOf;  // exact name -> place in `groups`
    for (const auto& vault : vaults) {
        const std::vector<IndexedFile> files = vault->allFiles();
        const std::vector<std::string> names = linkNames(files);
        std::vector<std::size_t> queried;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (sys::graphemeCount(files[i].filename) >= kMinimumNameLength) queried.push_back(i);
        }
        const auto found = mentionsOf(*vault, files, queried, threads);
        const QString root = toQString(vault->rootURL());
        for (std::size_t q = 0; q < queried.size(); ++q) {
            if (found[q].empty()) continue;
            const IndexedFile& target = files[queried[q]];
            const QString targetName = toQString(target.filename);
            const QString linkName = toQString(names[queried[q]]);
            auto place = groupOf.constFind(targetName);
            if (place == groupOf.constEnd()) {
                place = groupOf.insert(targetName, groups.size());
                groups.append(AutoLinkGroup{QUuid::createUuid(), targetName, {}});
            }
            QList<AutoLinkSuggestion>& suggestions = groups[*place].suggestions;
            for (const UnlinkedMention& mention : found[q]) {
                suggestions.append(AutoLinkSuggestion{
                    QUuid::createUuid(),
                    targetName,
                    linkName,
                    toQString(mention.file.filename),
                    toQString(mention.file.path),
                    toQString(mention.contextLine),
                    mention.lineNumber,
                    root,
                });
            }
        }
    }
    std::stable_sort(groups.begin(), groups.end(), [](const AutoLinkGroup& a, const AutoLinkGroup& b) {
        return a.suggestions.size() > b.suggestions.size();
    });
    return groups;
}

void AutoLinkState::scan(std::vector<std::shared_ptr<VaultIndex>> vaults) {
    setScanning(true);
    background_.run(
        this, [vaults = std::move(vaults)] { return search(vaults); },
        [this](QList<AutoLinkGroup> groups) {
            dropOtherVaults(groups);
            setGroups(std::move(groups));
            setScanning(false);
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

void AutoLinkState::linkAll(const std::function<bool(const AutoLinkSuggestion&)>& link) {
    const QList<AutoLinkGroup> pressed = groups_;
    for (const AutoLinkGroup& group : pressed) {
        for (const AutoLinkSuggestion& suggestion : group.suggestions) {
            if (link) link(suggestion);
        }
    }
    setGroups({});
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
