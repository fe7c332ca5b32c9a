// The edit proposals waiting for the user's review, as the agent panel lists them. The shell adapts the editor's
// approval queue to it, so the agent chat does not link the editor.
#pragma once

#include "core/index/EditProposal.h"

#include <QObject>

#include <vector>

namespace ombrel {

class PendingProposalSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // In the queue's order.
    virtual std::vector<EditProposal> pending() const = 0;

signals:
    // The queue published a different list.
    void pendingChanged();
};

}  // namespace ombrel
