// The change batching shared by the pieces of the workspace model. Each operation marks the observed fields it
// changed; when the outermost operation of any piece ends, every changed field's signal fires once, in the
// fields' declaration order, whichever piece owns it. So views see one consistent state per operation, and the
// same signals in the same order as when the model was one object. Main thread only.
#pragma once

#include "app/workspace/NoteText.h"

#include <QString>

#include <array>
#include <functional>
#include <vector>

namespace ombrel {

// The observed fields of the workspace, in declaration order: the order in which their signals fire.
enum class WorkspaceField : unsigned {
    locations,
    recentFiles,
    currentFileURL,
    currentFileText,
    isDirty,
    currentViewMode,
    openDocuments,
    activeDocumentID,
    nextUntitledNumber,
    isSidebarVisible,
    showHiddenFiles,
    fsStreams,
    lastSavedText,
    vaultIndexRevision,
    folderIcons,
    folderColors,
    saveFailures,
    count
};

class WorkspaceChanges {
public:
    // Held by every operation that changes fields; the signals fire when the outermost one ends.
    class Batch {
    public:
        explicit Batch(WorkspaceChanges& changes) : changes_(changes) { ++changes_.depth_; }
        ~Batch() {
            if (--changes_.depth_ == 0) changes_.emitPending();
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        WorkspaceChanges& changes_;
    };

    // `notify` sends the field's change signal; its owner registers it once.
    void setNotifier(WorkspaceField field, std::function<void()> notify) {
        notifiers_[static_cast<unsigned>(field)] = std::move(notify);
    }

    void mark(WorkspaceField field) { pending_ |= 1u << static_cast<unsigned>(field); }
    // A signal of no field, sent after the fields' signals when the outermost operation ends.
    void notifyAfter(std::function<void()> notify) { after_.push_back(std::move(notify)); }

    // Comparable values notify only when they change.
    template <typename T>
    void assign(T& field, const T& value, WorkspaceField which) {
        if (field == value) return;
        field = value;
        mark(which);
    }
    // Texts compare under canonical equivalence; an equivalent text is still stored, silently.
    void assignText(QString& field, const QString& value, WorkspaceField which);
    // The same for a value known to equal the field outside `changed` (`endA` in the field, `endB` in the value):
    // only that stretch is compared.
    void assignText(QString& field, const QString& value, WorkspaceField which, const DifferingStretch& changed);

    // Shows a question or panel: views first see the state so far, and work that runs inside the dialog's event
    // loop announces its own changes at once.
    void runModal(const std::function<void()>& show);

private:
    void emitPending();

    std::array<std::function<void()>, static_cast<unsigned>(WorkspaceField::count)> notifiers_;
    std::vector<std::function<void()>> after_;
    unsigned pending_ = 0;
    int depth_ = 0;
};

}  // namespace ombrel
