#include "app/navigation/QuickSwitcherSearch.h"

#include "app/platform/CoreConversions.h"
#include "app/platform/FilePath.h"
#include "core/index/TagStore.h"
#include "core/index/VaultIndex.h"
#include "core/sys/Text.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <exception>

namespace ombrel::quickswitcher {

namespace {

// The vault root joined with a vault-relative path, as every row and the snapshot name a note.
FilePath noteURL(const std::string& root, const std::string& path) {
    return FilePath::fromPath(toQString(root) + u'/' + toQString(path));
}

QuickSwitcherItem fileRow(const IndexedFile& file, const FilePath& url, qint64 score) {
    QuickSwitcherItem item;
    item.filename = toQString(file.filename);
    item.relativePath = toQString(file.path);
    item.fullURL = url;
    item.score = score;
    return item;
}

// Adds the prepared forms, reusing those of `previous` by name, and the name lookup for the next read.
void prepare(Snapshot& snapshot, const Snapshot* previous, match::GraphemeKeys& keys) {
    snapshot.names.reserve(snapshot.utf8Names.size());
    for (const std::string& name : snapshot.utf8Names) {
        if (previous) {
            if (auto it = previous->byName.find(name); it != previous->byName.end()) {
                snapshot.names.push_back(previous->names[it->second]);
                continue;
            }
        }
        snapshot.names.emplace_back(name, keys);
    }
    snapshot.byName.reserve(snapshot.utf8Names.size());
    for (std::size_t i = 0; i < snapshot.utf8Names.size(); ++i) snapshot.byName.try_emplace(snapshot.utf8Names[i], i);
}

}  // namespace

std::shared_ptr<const Snapshot> readSnapshot(const std::vector<std::shared_ptr<VaultIndex>>& vaults,
                                             const std::shared_ptr<const Snapshot>& previous,
                                             match::GraphemeKeys& keys, qint64 revision) {
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->revision = revision;
    for (const auto& vault : vaults) {
        for (IndexedFile& file : vault->allFiles()) {
            snapshot->files.push_back({toQString(file.filename), toQString(file.path), noteURL(vault->rootURL(), file.path)});
            snapshot->utf8Names.push_back(std::move(file.filename));
        }
    }
    prepare(*snapshot, previous && !previous->fromTrees ? previous.get() : nullptr, keys);
    return snapshot;
}

void collectTreeFiles(const QList<FileNode>& nodes, const FilePath& root, std::vector<SnapshotFile>& out) {
    for (const FileNode& node : nodes) {
        if (node.children) {
            collectTreeFiles(*node.children, root, out);
            continue;
        }
        QString path = node.url.path();
        if (path.startsWith(root.path())) {
            path.remove(0, root.path().size());
            if (path.startsWith(u'/')) path.remove(0, 1);
        }
        out.push_back({FilePath::withoutExtension(node.url.fileName()), path, node.url});
    }
}

std::shared_ptr<const Snapshot> snapshotFromTrees(const std::vector<std::pair<FilePath, QList<FileNode>>>& trees,
                                                  match::GraphemeKeys& keys, qint64 revision) {
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->revision = revision;
    snapshot->fromTrees = true;
    for (const auto& [root, tree] : trees) collectTreeFiles(tree, root, snapshot->files);
    for (const SnapshotFile& file : snapshot->files) snapshot->utf8Names.push_back(toStdString(file.filename));
    prepare(*snapshot, nullptr, keys);
    return snapshot;
}

std::vector<QuickSwitcherItem> nameRows(const QString& query, const Snapshot& snapshot, match::GraphemeKeys& keys) {
    std::vector<QuickSwitcherItem> rows;
    for (match::RankedMatch& found : match::bestMatches(match::PreparedQuery(toStdString(query), keys), snapshot.names,
                                                        kNameRowLimit)) {
        const SnapshotFile& file = snapshot.files[found.index];
        QuickSwitcherItem item;
        item.filename = file.filename;
        item.relativePath = file.path;
        item.fullURL = file.url;
        item.score = found.match.score;
        item.matchedRanges = std::move(found.match.ranges);
        rows.push_back(std::move(item));
    }
    return rows;
}

std::vector<QuickSwitcherItem> contentRows(const QString& query, const std::vector<std::shared_ptr<VaultIndex>>& vaults,
                                           const QSet<FilePath>& nameURLs) {
    std::vector<QuickSwitcherItem> rows;
    const std::string text = toStdString(query);
    for (const auto& vault : vaults) {
        for (const SearchFileGroup& group : vault->groupedSearch(text)) {
            const FilePath url = noteURL(vault->rootURL(), group.file.path);
            if (nameURLs.contains(url)) continue;
            QuickSwitcherItem item = fileRow(group.file, url, 0);
            if (!group.excerpts.empty()) {
                item.lineNumber = group.excerpts.front().lineNumber;
                item.contextSnippet = toQString(text::trimWhitespace(group.excerpts.front().contextLine));
            }
            rows.push_back(std::move(item));
            if (rows.size() == kContentRowLimit) return rows;
        }
    }
    return rows;
}

std::vector<QuickSwitcherItem> recentRows(const QList<FilePath>& recentFiles) {
    std::vector<QuickSwitcherItem> rows;
    for (const FilePath& file : recentFiles) {
        QuickSwitcherItem item;
        item.filename = FilePath::withoutExtension(file.fileName());
        item.relativePath = file.fileName();
        item.fullURL = file;
        item.score = 100;
        rows.push_back(std::move(item));
    }
    return rows;
}

QuickSwitcherItem createRow(const QString& query) {
    const QString name = query.endsWith(QStringLiteral(".md")) ? query : query + QStringLiteral(".md");
    QuickSwitcherItem item;
    item.filename = QStringLiteral("Create ") + name;
    item.relativePath = name;
    item.fullURL = FilePath::fromPath(QStringLiteral("/"));
    item.score = -1;
    item.isCreateNew = true;
    return item;
}

qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0) ++count;
    return count;
}

bool isTagQuery(const QString& query) { return query.startsWith(u'#') && graphemeCount(query) >= 2; }

std::vector<QuickSwitcherItem> TagRows::rows(const QString& query, const std::optional<QString>& exactName,
                                             const std::vector<std::shared_ptr<VaultIndex>>& vaults, qint64 revision) {
    if (revision != revision_) {
        revision_ = revision;
        tags_.clear();
        files_.clear();
    }
    const std::string tagQuery = text::lowercased(toStdString(query.mid(1)));
    std::optional<std::string> exact;
    if (exactName) {
        std::string name = text::lowercased(toStdString(*exactName));
        if (name == tagQuery) exact = std::move(name);
    }
    std::vector<QuickSwitcherItem> rows;
    for (const auto& vault : vaults) {
        QSet<FilePath> seen;  // per vault: a note reached through two overlapping vaults is listed in each
        for (const TagCount& tag : tagsOf(*vault)) {
            const std::string lower = text::lowercased(tag.tag);
            if (exact ? lower != *exact : lower.find(tagQuery) == std::string::npos) continue;
            for (const IndexedFile& file : filesOf(*vault, tag.tag)) {
                const FilePath url = noteURL(vault->rootURL(), file.path);
                if (seen.contains(url)) continue;
                seen.insert(url);
                rows.push_back(fileRow(file, url, 100));
            }
        }
    }
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) keys.emplace_back(text::lowercased(toStdString(rows[i].filename)), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<QuickSwitcherItem> sorted;
    sorted.reserve(rows.size());
    for (const auto& [key, index] : keys) sorted.push_back(std::move(rows[index]));
    return sorted;
}

const std::vector<TagCount>& TagRows::tagsOf(const VaultIndex& vault) {
    auto it = tags_.find(&vault);
    if (it != tags_.end()) return it->second;
    std::vector<TagCount> tags;
    try {
        tags = vault.read([](const VaultStores& s) { return s.tags().allTags(); });
    } catch (const std::exception&) {
        // a vault whose tags cannot be read has none
    }
    return tags_.emplace(&vault, std::move(tags)).first->second;
}

const std::vector<IndexedFile>& TagRows::filesOf(const VaultIndex& vault, const std::string& tag) {
    const auto key = std::make_pair(&vault, tag);
    auto it = files_.find(key);
    if (it != files_.end()) return it->second;
    return files_.emplace(key, vault.files(tag)).first->second;
}

}  // namespace ombrel::quickswitcher
