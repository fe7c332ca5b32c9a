/*
 * Gathers changed fields as bits of one mask and calls their notifiers when the outermost batch
 * ends, or earlier when a dialog is about to open.
 */
#include "app/workspace/WorkspaceChanges.h"

#include "app/workspace/NoteText.h"

#include <utility>

namespace ombrel {

void WorkspaceChanges::assignText(QString& field, const QString& value, WorkspaceField which) {
    const bool equivalent = textEquals(field, value);
    field = value;
    if (!equivalent) mark(which);
}

void WorkspaceChanges::assignText(QString& field, const QString& value, WorkspaceField which,
                                  const DifferingStretch& changed) {
    const bool equivalent = textEquals(field, value, differingStretch(field, value, changed));
    field = value;
    if (!equivalent) mark(which);
}

void WorkspaceChanges::emitPending() {
    // Emptied before the calls, so marks a notifier makes in its own batch go out when that batch
    // ends.
    const unsigned changed = std::exchange(pending_, 0u);
    for (unsigned field = 0; field < notifiers_.size(); ++field) {
        if ((changed & (1u << field)) && notifiers_[field]) notifiers_[field]();
    }
    for (const auto& notify : std::exchange(after_, {})) notify();
}

void WorkspaceChanges::runModal(const std::function<void()>& show) {
    emitPending();
    // At depth 2, a batch inside show() runs 0, 1, 0 and emits; restoring 2 keeps the outer
    // batches balanced.
    const int depth = std::exchange(depth_, 0);
    show();
    depth_ = depth;
}

}  // namespace ombrel
