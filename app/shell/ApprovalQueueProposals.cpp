/*
 * Holds no copy of the list: each read asks the shared queue, which this object keeps alive, and
 * the queue's change signal is passed on.
 */
#include "app/shell/ApprovalQueueProposals.h"

#include "app/editor/EditApprovalQueue.h"

namespace ombrel {

ApprovalQueueProposals::ApprovalQueueProposals(std::shared_ptr<EditApprovalQueue> queue) : queue_(std::move(queue)) {
    connect(queue_.get(), &EditApprovalQueue::pendingChanged, this, &PendingProposalSource::pendingChanged);
}

std::vector<EditProposal> ApprovalQueueProposals::pending() const { return queue_->pending(); }

}  // namespace ombrel
