// Files dragged onto the sidebar outline: which rows take them, and moving them there. The outline view asks
// while the drag moves and hands over the drop; the workspace does the moves and logs every failure.
#pragma once

#include "app/navigation/FileExplorerOutlineView.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace ombrel {

class WorkspaceManager;

namespace FileExplorerOutlineView {

// Where a drop may land, as the validator sees it: the kind of the row under the pointer.
enum class DropTargetKind { none, location, folder, other };

class DropController {
public:
    explicit DropController(WorkspaceManager& workspace);

    // Whether dragging `dragged` (absolute paths) onto a row of `target` kind whose path is `destination` is
    // allowed: only onto a location or folder, never where an item already is, onto itself or into itself.
    static bool canDrop(DropTargetKind target, const std::optional<QString>& destination, const QStringList& dragged);
    static DropTargetKind dropTargetKind(const OutlineItem* item);
    // Moves every path into the destination folder, going on after a failure; true only when every move
    // succeeded. `moved` receives how many did.
    bool acceptDrop(const OutlineItem* target, const QStringList& dragged, int* moved = nullptr);

private:
    WorkspaceManager& workspace_;
};

}  // namespace FileExplorerOutlineView
}  // namespace ombrel
