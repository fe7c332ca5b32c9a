// What the quick switcher searches and how it makes its rows, apart from the window: the snapshot of note names
// with their prepared forms, the name rows, the content rows of the keyword search, the rows of a tag, the
// recent files and the create row. The snapshot read, the content rows and the tag rows run on the switcher's
// worker thread; the rest on the main thread.
#pragma once

#include "app/navigation/QuickSwitcherItem.h"
#include "app/workspace/FileNode.h"
#include "core/index/IndexedFile.h"
#include "core/index/TagStore.h"
#include "core/match/FuzzyMatch.h"

#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ombrel {

class VaultIndex;

namespace quickswitcher {

inline constexpr std::size_t kNameRowLimit = 20;
inline constexpr std::size_t kContentRowLimit = 30;

// One note of the snapshot.
struct SnapshotFile {
    QString filename;  // without extension
    QString path;      // vault-relative
    FilePath url;
};

// Every note of every vault with its name prepared for matching, as read at one index revision. Immutable once
// made, so the main thread matches against it while the worker reads the next one.
struct Snapshot {
    std::vector<SnapshotFile> files;
    std::vector<match::PreparedName> names;  // one per file, same order
    std::vector<std::string> utf8Names;      // the names as prepared, so that a later read can reuse them
    std::unordered_map<std::string_view, std::size_t> byName;  // into utf8Names
    qint64 revision = -1;
    bool fromTrees = false;  // the indexes held no note: the folder trees were walked
};

// The notes of every vault in the given order, each vault's by file name; a name the previous snapshot holds
// keeps its prepared form. Empty `files` when no vault holds a note.
std::shared_ptr<const Snapshot> readSnapshot(const std::vector<std::shared_ptr<VaultIndex>>& vaults,
                                             const std::shared_ptr<const Snapshot>& previous,
                                             match::GraphemeKeys& keys, qint64 revision);
// The notes of the folder trees (locations in sidebar order), depth first.
std::shared_ptr<const Snapshot> snapshotFromTrees(const std::vector<std::pair<FilePath, QList<FileNode>>>& trees,
                                                  match::GraphemeKeys& keys, qint64 revision);
// Appends the notes of one tree: a node without children is a note; its path loses the root's path and one "/"
// when it begins with it (a plain prefix test), else it stays whole.
void collectTreeFiles(const QList<FileNode>& nodes, const FilePath& root, std::vector<SnapshotFile>& out);

// The best name matches, at most kNameRowLimit, best first; equal scores keep snapshot order.
std::vector<QuickSwitcherItem> nameRows(const QString& query, const Snapshot& snapshot, match::GraphemeKeys& keys);
// The keyword search of every vault in order, skipping notes among `nameURLs`, at most kContentRowLimit.
std::vector<QuickSwitcherItem> contentRows(const QString& query, const std::vector<std::shared_ptr<VaultIndex>>& vaults,
                                           const QSet<FilePath>& nameURLs);
std::vector<QuickSwitcherItem> recentRows(const QList<FilePath>& recentFiles);
// "Create NAME", NAME being the query with ".md" added unless it already ends with it.
QuickSwitcherItem createRow(const QString& query);

// Number of user-perceived characters.
qsizetype graphemeCount(const QString& text);
// "#" and at least one more character.
bool isTagQuery(const QString& query);

// The rows of a tag query. What they are made of is read once per index revision: every note's row and the
// place of its lower-cased name, and every tag with its notes (one statement per vault for all of them). A query
// then costs one pass over the notes of the tags it keeps and a sort by those places.
// One instance per worker thread: it is not safe to share.
class TagRows {
public:
    // `exactName`: the tag the switcher was opened for, if any.
    std::vector<QuickSwitcherItem> rows(const QString& query, const std::optional<QString>& exactName,
                                        const std::vector<std::shared_ptr<VaultIndex>>& vaults, qint64 revision);

private:
    struct Tag {
        std::string lower;            // the tag lower-cased, as queries compare it
        std::vector<uint32_t> notes;  // of the tag, once each, by file name; into rows_
    };
    void load(const std::vector<std::shared_ptr<VaultIndex>>& vaults, qint64 revision);

    qint64 revision_ = -1;
    std::vector<const VaultIndex*> loaded_;
    std::vector<std::vector<Tag>> tags_;  // per vault, in byte order of the tags
    std::vector<QuickSwitcherItem> rows_;  // one per note of every vault
    std::vector<uint32_t> rank_;           // per note: the place of its lower-cased name; equal names share one
    std::vector<uint32_t> listedBy_;       // per note: the last query that listed it
    uint32_t queries_ = 0;
};

}  // namespace quickswitcher
}  // namespace ombrel
