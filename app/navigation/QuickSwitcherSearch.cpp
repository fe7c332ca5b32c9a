/*
 * Turns note names, keyword hits, tags and recent files into QuickSwitcherItem rows. A snapshot is
 * built from the vault indexes or the folder trees, and nameRows then matches a query against it
 * without touching the indexes. The snapshot's files, utf8Names and names run in parallel, so an
 * index found in one is used in the others. Content rows query the vaults on each call, while
 * TagRows keeps its own tables and reloads them when the revision or the list of vaults changes.
 * The rows of every source carry a URL that tells which note they stand for, except the create
 * row, which carries a flag instead.
 */
#include "app/navigation/QuickSwitcherSearch.h"

#include "app/platform/CoreConversions.h"
#include "app/platform/FilePath.h"
#include "app/workspace/NoteText.h"
#include "core/index/TagStore.h"
#include "core/index/VaultIndex.h"
#include "core/sys/Text.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <exception>
#include <map>
#include <unordered_map>

namespace ombrel::quickswitcher {

namespace {

// The vault root joined with a vault-relative path, as every row and the snapshot name a note.
FilePath noteURL(const std::string& root, const std::string& path) {
    // contentRows looks these URLs up among those of the name rows, so the snapshot and the rows
    // must join root and path the same way, or a note would be listed twice.
    return FilePath::fromPath(toQString(root) + u'/' + toQString(path));
}

// Leaves the line number and snippet at their defaults; contentRows fills them in afterwards when
// it has an excerpt.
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
    // utf8Names must be complete before this runs: names gets one entry for each of its strings,
    // in the same order, and nameRows relies on that to get from a match to its file.
    snapshot.names.reserve(snapshot.utf8Names.size());
    for (const std::string& name : snapshot.utf8Names) {
        if (previous) {
            if (auto it = previous->byName.find(name); it != previous->byName.end()) {
                // The position comes from the previous byName and points into the previous names,
                // not into the vector being built.
                snapshot.names.push_back(previous->names[it->second]);
                continue;
            }
        }
        snapshot.names.emplace_back(name, keys);
    }
    // The keys are views into the strings of utf8Names, so that vector must not grow or change
    // once the lookup is filled. When several notes share a name the first position stays, which
    // is enough because their names are equal.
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
            // The file name is converted here before the next line moves it away; swapping the two
            // lines would leave the row's name unspecified.
            snapshot->files.push_back({toQString(file.filename), toQString(file.path), noteURL(vault->rootURL(), file.path)});
            snapshot->utf8Names.push_back(std::move(file.filename));
        }
    }
    // A snapshot made from the folder trees is not used as a source of prepared names, so the
    // first read after one prepares every name anew.
    prepare(*snapshot, previous && !previous->fromTrees ? previous.get() : nullptr, keys);
    return snapshot;
}

void collectTreeFiles(const QList<FileNode>& nodes, const FilePath& root, std::vector<SnapshotFile>& out) {
    for (const FileNode& node : nodes) {
        // A folder is told by having a child list, even an empty one, which adds nothing. The root
        // is passed down unchanged, so paths at any depth are relative to it: with root "/v",
        // "/v/a/b.md" becomes "a/b.md".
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
    // Runs after all trees are walked, so the names follow the order of files across locations.
    for (const SnapshotFile& file : snapshot->files) snapshot->utf8Names.push_back(toStdString(file.filename));
    prepare(*snapshot, nullptr, keys);
    return snapshot;
}

std::vector<QuickSwitcherItem> nameRows(const QString& query, const Snapshot& snapshot, match::GraphemeKeys& keys) {
    // Names are matched without their extension: a name typed with a note's extension ("plan.md") is matched
    // without it, and the note whose file name it is comes first.
    const QString stem = FilePath::withoutExtension(query);
    // For "plan.md" the stem is "plan", shorter than the query, and the stem is matched if
    // isNoteFileName accepts the query. When any of the three tests fails, the query is matched as
    // typed.
    const bool typedFileName = !stem.isEmpty() && stem.size() < query.size() && isNoteFileName(query);
    std::vector<QuickSwitcherItem> rows;
    for (match::RankedMatch& found : match::bestMatches(
             match::PreparedQuery(toStdString(typedFileName ? stem : query), keys), snapshot.names, kNameRowLimit)) {
        const SnapshotFile& file = snapshot.files[found.index];
        QuickSwitcherItem item;
        item.filename = file.filename;
        item.relativePath = file.path;
        item.fullURL = file.url;
        item.score = found.match.score;
        item.matchedRanges = std::move(found.match.ranges);
        rows.push_back(std::move(item));
    }
    // Only reorders the rows already found, at most 20 of them; it adds none. Whole file names are
    // compared without regard to case, so "plan.md" brings "Plan.md" to the front, and both groups
    // keep their order by match.
    if (typedFileName) {
        std::stable_partition(rows.begin(), rows.end(), [&](const QuickSwitcherItem& row) {
            return row.fullURL.fileName().compare(query, Qt::CaseInsensitive) == 0;
        });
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
            // Only the first excerpt is shown, so a note takes one row however many lines match. A
            // group without excerpts still gives a row, without line number or snippet.
            if (!group.excerpts.empty()) {
                item.lineNumber = group.excerpts.front().lineNumber;
                item.contextSnippet = toQString(text::trimWhitespace(group.excerpts.front().contextLine));
            }
            rows.push_back(std::move(item));
            // The limit counts rows over all vaults, so an earlier vault can fill the list and
            // later ones are then not searched. Skipped notes do not count.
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
        // Holds the bare file name, since no vault root is at hand here to make a relative path
        // from.
        item.relativePath = file.fileName();
        item.fullURL = file;
        item.score = 100;
        rows.push_back(std::move(item));
    }
    return rows;
}

// For "ideas" the title is "Create ideas.md" and relativePath is "ideas.md". The URL "/" names no
// note; isCreateNew is what tells this row from the others.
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

// Counts boundaries after the start, so an empty text gives 0. An "e" followed by a combining
// accent is two code units but counts as 1.
qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0) ++count;
    return count;
}

bool isTagQuery(const QString& query) { return query.startsWith(u'#') && graphemeCount(query) >= 2; }

// Rebuilds every table together, because tags_, rank_ and listedBy_ all hold or are indexed by
// positions in rows_.
void TagRows::load(const std::vector<std::shared_ptr<VaultIndex>>& vaults, qint64 revision) {
    revision_ = revision;
    loaded_.clear();
    tags_.clear();
    rows_.clear();
    std::vector<std::string> lowerNames;
    for (const auto& vault : vaults) {
        // The addresses are kept only to compare with the vaults of a later query; they are not
        // followed.
        loaded_.push_back(vault.get());
        std::vector<IndexedFile> files = vault->allFiles();  // by file name
        std::unordered_map<std::int64_t, uint32_t> noteOf;
        noteOf.reserve(files.size());
        for (const IndexedFile& file : files) {
            // The position is taken before the row is appended, so it is the index that row is
            // about to get.
            noteOf.emplace(file.id, static_cast<uint32_t>(rows_.size()));
            rows_.push_back(fileRow(file, noteURL(vault->rootURL(), file.path), 100));
            lowerNames.push_back(text::lowercased(file.filename));
        }
        std::vector<std::pair<std::string, std::int64_t>> tagged;
        try {
            tagged = vault->read([](const VaultStores& s) { return s.tags().allTaggedNotes(); });
        } catch (const std::exception&) {
            // a vault whose tags cannot be read has none
        }
        // The notes of each stored tag, by file name.
        std::map<std::string, std::vector<uint32_t>, std::less<>> notesOf;
        for (const auto& [tag, id] : tagged) {
            // Files and tags come from two separate calls, so a tagged id without a row is
            // possible and is dropped.
            if (const auto note = noteOf.find(id); note != noteOf.end()) notesOf[tag].push_back(note->second);
        }
        // Positions were given out in file name order, so sorting the numbers sorts the notes by
        // file name.
        for (auto& [tag, notes] : notesOf) std::sort(notes.begin(), notes.end());
        // A tag lists the notes of its lower-cased form, as asking the index for its notes does.
        std::vector<Tag>& tags = tags_.emplace_back();
        for (const auto& [tag, notes] : notesOf) {
            // The lookup must come before lower is moved into the new entry. If "Work" and "work"
            // are both stored, both entries list the notes of "work"; rows() removes the repeats.
            std::string lower = text::lowercased(tag);
            const auto found = notesOf.find(lower);
            tags.push_back({std::move(lower), found == notesOf.end() ? std::vector<uint32_t>{} : found->second});
        }
    }
    std::vector<uint32_t> byName(rows_.size());
    for (uint32_t i = 0; i < byName.size(); ++i) byName[i] = i;
    std::stable_sort(byName.begin(), byName.end(), [&](uint32_t a, uint32_t b) { return lowerNames[a] < lowerNames[b]; });
    // Names "b", "a", "a" at positions 0, 1, 2 sort to 1, 2, 0 and get ranks 2, 0, 0. Comparing
    // ranks then orders notes as comparing the lower-cased names would, without touching strings
    // during a query.
    rank_.assign(rows_.size(), 0);
    for (std::size_t k = 1; k < byName.size(); ++k) {
        const bool same = lowerNames[byName[k]] == lowerNames[byName[k - 1]];
        rank_[byName[k]] = same ? rank_[byName[k - 1]] : static_cast<uint32_t>(k);
    }
    // Zero means not listed yet, which holds because the first query after a load gets number 1.
    listedBy_.assign(rows_.size(), 0);
    queries_ = 0;
}

std::vector<QuickSwitcherItem> TagRows::rows(const QString& query, const std::optional<QString>& exactName,
                                             const std::vector<std::shared_ptr<VaultIndex>>& vaults, qint64 revision) {
    std::vector<const VaultIndex*> asked;
    for (const auto& vault : vaults) asked.push_back(vault.get());
    // The vaults are compared in order, so the same vaults in another order also cause a reload;
    // tags_ and rows_ follow that order.
    if (revision != revision_ || asked != loaded_) load(vaults, revision);
    const std::string tagQuery = text::lowercased(toStdString(query.mid(1)));
    std::optional<std::string> exact;
    if (exactName) {
        std::string name = text::lowercased(toStdString(*exactName));
        // The exact form holds only while the query still spells that tag. Opened for "Work",
        // "#work" keeps just "work"; once edited to "#wor" it becomes a substring search that also
        // keeps "homework".
        if (name == tagQuery) exact = std::move(name);
    }
    // Each kept tag's notes in turn, a note listed once per vault (its rows are the vault's own), then by
    // lower-cased name with equal names in the order found.
    const uint32_t thisQuery = ++queries_;
    std::vector<uint32_t> listed;
    for (const std::vector<Tag>& tags : tags_) {
        for (const Tag& tag : tags) {
            if (exact ? tag.lower != *exact : tag.lower.find(tagQuery) == std::string::npos) continue;
            for (uint32_t note : tag.notes) {
                // Marking notes with the query's number saves clearing listedBy_ each time. A note
                // tagged both "work" and "homework" is listed once for "#work".
                if (listedBy_[note] == thisQuery) continue;
                listedBy_[note] = thisQuery;
                listed.push_back(note);
            }
        }
    }
    std::stable_sort(listed.begin(), listed.end(), [&](uint32_t a, uint32_t b) { return rank_[a] < rank_[b]; });
    std::vector<QuickSwitcherItem> out;
    out.reserve(listed.size());
    for (uint32_t note : listed) out.push_back(rows_[note]);
    return out;
}

}  // namespace ombrel::quickswitcher
