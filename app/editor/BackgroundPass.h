// A full highlighting pass of a long note: computed on a worker over a snapshot of the text, then applied on the
// main thread a slice at a time. Edits made meanwhile are recorded, so that the result lands on the blocks where
// their text now stands; blocks an edit touched keep the looks the incremental pass gave them.
#pragma once

#include "core/editing/HighlightTypes.h"
#include "core/editing/MarkdownHighlightRules.h"

#include <QElapsedTimer>
#include <QString>

#include <optional>
#include <vector>

namespace ombrel {

class EditorDocument;

struct BackgroundPass {
    QString reason;
    QElapsedTimer clock;  // from the request: the log line reports the whole pass
    qint64 textLength = 0;
    EditorDocument* document = nullptr;  // owns this pass
    std::vector<editing::TextChange> editsSinceSnapshot;
    std::optional<QString> rerunReason;  // asked for again while the worker ran: its result is stale
    bool mayRerun = true;                // one more pass after edits made during this one, at most
    bool computed = false;
    std::vector<editing::LookSegment> segments;  // not the base look, in text order, snapshot positions
    int nextBlock = 0;                           // applying: the next block of the sweep

    void recordEdit(const editing::TextChange& change) { editsSinceSnapshot.push_back(change); }
    // `position` of the current text in the snapshot's text; none inside text inserted since.
    std::optional<int> snapshotPosition(int position) const {
        for (auto it = editsSinceSnapshot.rbegin(); it != editsSinceSnapshot.rend(); ++it) {
            if (position < it->location) continue;
            if (position < it->location + it->insertedLength) return std::nullopt;
            position -= it->insertedLength - it->removedLength;
        }
        return position;
    }
};

}  // namespace ombrel
