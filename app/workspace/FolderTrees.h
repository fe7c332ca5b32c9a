// Builds the locations' folder trees off the main thread. A batch of changes updates a tree incrementally:
// only the folders on the way to a change are listed again; "everything" builds it afresh. The main thread
// only swaps the finished tree in (treeBuilt). Builds of one location run one after another, each starting
// from the tree the previous one made, so a newer batch's tree never comes before an older one's; a batch
// that arrives during a build waits for it and is merged with any others waiting. A full build (a new
// location, the hidden-files setting) supersedes whatever is running or waiting. Main thread only.
#pragma once

#include "app/platform/FilePath.h"
#include "app/platform/FolderWatcher.h"
#include "app/workspace/FileNode.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>

#include <optional>

namespace ombrel {

class BackgroundWork;

class FolderTrees final : public QObject {
    Q_OBJECT
public:
    // The builds run on `background`, which outlives the trees.
    explicit FolderTrees(BackgroundWork& background, QObject* parent = nullptr);
    // Finished builds of a destroyed object are dropped.
    ~FolderTrees() override;

    // Builds the location's whole tree, superseding any build of it running or waiting.
    void build(const QUuid& locationID, const FilePath& root, bool includeHidden);
    // Brings the tree `current` (the one last built) up to date with `changes`.
    void update(const QUuid& locationID, const FilePath& root, const QList<FileNode>& current,
                const FolderChanges& changes, bool includeHidden);
    // Drops the location's running and waiting builds: no treeBuilt follows for them.
    void forget(const QUuid& locationID);

    // Whether a build of the location is running or waiting.
    bool isBuilding(const QUuid& locationID) const { return states_.contains(locationID); }

signals:
    void treeBuilt(const QUuid& locationID, const QList<ombrel::FileNode>& tree);

private:
    struct State {
        quint64 running = 0;  // the build whose tree is wanted
        FilePath root;
        bool includeHidden = false;
        std::optional<FolderChanges> waiting;  // batches that came while it ran
    };

    void start(const QUuid& locationID, State& state, const QList<FileNode>& from, const FolderChanges& changes);
    void finish(const QUuid& locationID, quint64 build, const QList<FileNode>& tree);

    BackgroundWork& background_;
    QHash<QUuid, State> states_;
    quint64 lastBuild_ = 0;
};

}  // namespace ombrel
