/*
 * Decides whether dragged paths may land on an outline row and moves them there through the
 * workspace's file operations. canDrop works on plain values, so a row is first reduced to a kind
 * by dropTargetKind and to a path. acceptDrop takes the row itself and reads the destination from
 * its fileURL.
 */
#include "app/navigation/FileExplorerOutlineDropController.h"

#include "app/workspace/WorkspaceManager.h"

namespace ombrel::FileExplorerOutlineView {

DropController::DropController(WorkspaceManager& workspace) : workspace_(workspace) {}

DropTargetKind DropController::dropTargetKind(const OutlineItem* item) {
    if (!item) return DropTargetKind::none;
    if (item->as<LocationRow>()) return DropTargetKind::location;
    if (item->isFolder()) return DropTargetKind::folder;
    return DropTargetKind::other;
}

bool DropController::canDrop(DropTargetKind target, const std::optional<QString>& destination,
                             const QStringList& dragged) {
    if (target != DropTargetKind::location && target != DropTargetKind::folder) return false;
    if (!destination || dragged.isEmpty()) return false;
    for (const QString& path : dragged) {
        // The added slash keeps siblings apart: /v/a may go onto /v/ab but not onto /v/a/b. One
        // path that fails refuses the whole drag.
        if (parentPath(path) == *destination || *destination == path || destination->startsWith(path + u'/')) {
            return false;
        }
    }
    return true;
}

bool DropController::acceptDrop(const OutlineItem* target, const QStringList& dragged, int* moved) {
    if (moved) *moved = 0;
    const std::optional<FilePath> destination = target ? target->fileURL() : std::nullopt;
    if (!destination || dragged.isEmpty()) return false;
    bool allMoved = true;
    for (const QString& path : dragged) {
        if (!workspace_.fileOperations().moveItem(FilePath::fromPath(path), *destination)) {
            allMoved = false;
        } else if (moved) {
            ++*moved;
        }
    }
    return allMoved;
}

}  // namespace ombrel::FileExplorerOutlineView
