/*
 * Runs at most one wanted build per location and passes its tree on through treeBuilt. build and
 * update both lead to start, which hands copies of its input to the background work, and the
 * result comes back through finish. A location has an entry in states_ just while a build is
 * wanted, which is what isBuilding reads.
 */
#include "app/workspace/FolderTrees.h"

#include "app/platform/BackgroundWork.h"

namespace ombrel {
namespace {

// Ahead of other background work: a tree takes a fraction of a second, and the sidebar waits for it.
constexpr int kTreePriority = 1;

}  // namespace

FolderTrees::FolderTrees(BackgroundWork& background, QObject* parent) : QObject(parent), background_(background) {}

FolderTrees::~FolderTrees() = default;

void FolderTrees::build(const QUuid& locationID, const FilePath& root, bool includeHidden) {
    State& state = states_[locationID];
    state.root = root;
    state.includeHidden = includeHidden;
    // The full listing about to start covers these batches too.
    state.waiting.reset();
    start(locationID, state, {}, FolderChanges::all());
}

void FolderTrees::update(const QUuid& locationID, const FilePath& root, const QList<FileNode>& current,
                         const FolderChanges& changes, bool includeHidden) {
    if (changes.isEmpty()) return;
    const auto found = states_.find(locationID);
    if (found != states_.end()) {
        // After the running build, from the tree it makes.
        if (!found->waiting) found->waiting = changes;
        else found->waiting->merge(changes);
        return;
    }
    State& state = states_[locationID];
    state.root = root;
    state.includeHidden = includeHidden;
    start(locationID, state, current, changes);
}

void FolderTrees::forget(const QUuid& locationID) { states_.remove(locationID); }

void FolderTrees::start(const QUuid& locationID, State& state, const QList<FileNode>& from,
                        const FolderChanges& changes) {
    // Numbers are shared by all locations and not reused: if build 5 is forgotten and the location
    // built again as 6, the late tree of 5 fails the comparison in finish.
    const quint64 build = ++lastBuild_;
    state.running = build;
    background_.run(
        this,
        [root = state.root, includeHidden = state.includeHidden, from, changes] {
            return changes.everything ? FileNode::buildTree(root, includeHidden)
                                      : FileNode::updatedTree(root, from, changes.paths, includeHidden);
        },
        [this, locationID, build](const QList<FileNode>& tree) { finish(locationID, build, tree); }, kTreePriority);
}

void FolderTrees::finish(const QUuid& locationID, quint64 build, const QList<FileNode>& tree) {
    const auto found = states_.find(locationID);
    if (found == states_.end() || found->running != build) return;  // forgotten or superseded
    if (found->waiting) {
        // Emptied before the next build starts, so batches that arrive during it collect afresh.
        const FolderChanges next = *std::exchange(found->waiting, std::nullopt);
        start(locationID, *found, tree, next);
    } else {
        states_.erase(found);
    }
    // Comes last, with the state settled, so a slot may call update or forget; the tree is sent
    // even when a follow-up build has just started.
    emit treeBuilt(locationID, tree);
}

}  // namespace ombrel
