// Auto-Link: every place in the open vaults where a note's name is written outside a wiki-link, grouped by the
// name, for the user to turn into links one by one or all at once. One state serves every Auto-Link window of
// the run; a scan searches on a worker and replaces the groups when it ends.
#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

class BackgroundWork;
class VaultIndex;
struct IndexedFile;

struct AutoLinkSuggestion {
    QUuid id;
    QString targetFilename;  // the mentioned note's name: the text searched for
    QString targetLinkName;  // what goes between "[[" and "]]"
    QString sourceFilename;
    QString sourcePath;      // vault-relative
    QString contextLine;     // trimmed
    qint64 lineNumber = 1;   // 1-based, in the indexed text
    QString vaultRootURL;    // the vault holding both notes
};

// The suggestions of one exact note name across all vaults ("Ideas" and "ideas" are two groups).
struct AutoLinkGroup {
    QUuid id;
    QString targetFilename;
    QList<AutoLinkSuggestion> suggestions;
};

class AutoLinkState final : public QObject {
    Q_OBJECT
public:
    // Mention queries of one vault run on this many threads, leaving two of the index's five readers free.
    static constexpr int kSearchThreads = 3;
    static constexpr std::size_t kMinimumNameLength = 3;  // user-perceived characters

    // The scans run on `background`, which outlives the state.
    explicit AutoLinkState(BackgroundWork& background, QObject* parent = nullptr);

    const QList<AutoLinkGroup>& groups() const { return groups_; }
    bool isScanning() const { return isScanning_; }
    qint64 totalFound() const { return totalFound_; }

    // Marks the state scanning and searches `vaults` (in sidebar order) on a worker. Scans are not cancelled:
    // each applies its result when it ends, and the first to end clears isScanning.
    void scan(std::vector<std::shared_ptr<VaultIndex>> vaults);
    // Drops the suggestion with that id from every group, and the groups it leaves empty.
    void removeSuggestion(const QUuid& id);
    // Calls `link` for every suggestion listed now, group by group, then empties the list whatever they returned.
    void linkAll(const std::function<bool(const AutoLinkSuggestion&)>& link);
    // Lists only the suggestions of these vault roots (the open locations'): the rows of any other root go at
    // once, and a scan that ends later brings none of them back. Until the first call every root counts.
    void keepVaults(const QStringList& roots);

    // The search itself, on any thread: the groups in order, largest first, ties in the order their names first
    // appeared. `threads` 1 runs every query on the calling thread.
    static QList<AutoLinkGroup> search(const std::vector<std::shared_ptr<VaultIndex>>& vaults,
                                       int threads = kSearchThreads);
    // The link name of each note of one vault's list, in order: its name while no other note of the list has the
    // same name ignoring case, else its path without the extension.
    static std::vector<std::string> linkNames(const std::vector<IndexedFile>& files);

signals:
    void groupsChanged();
    void isScanningChanged();
    void totalFoundChanged();

private:
    void setScanning(bool scanning);
    void setGroups(QList<AutoLinkGroup> groups);
    // The groups without the suggestions of vaults that are no longer kept, and without the groups that leaves
    // empty; the order stays. False when nothing had to go.
    bool dropOtherVaults(QList<AutoLinkGroup>& groups) const;

    BackgroundWork& background_;
    QList<AutoLinkGroup> groups_;
    std::optional<QSet<QString>> keptRoots_;
    bool isScanning_ = false;
    qint64 totalFound_ = 0;
};

}  // namespace ombrel
