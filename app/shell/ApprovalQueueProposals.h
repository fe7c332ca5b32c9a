// The editor's approval queue as the agent panel reads it: its pending list, and a signal each time the queue
// publishes a different one.
#pragma once

#include "app/agent/PendingProposalSource.h"

#include <memory>

namespace ombrel {

class EditApprovalQueue;

class ApprovalQueueProposals final : public PendingProposalSource {
    Q_OBJECT
public:
    explicit ApprovalQueueProposals(std::shared_ptr<EditApprovalQueue> queue);
    std::vector<EditProposal> pending() const override;

private:
    std::shared_ptr<EditApprovalQueue> queue_;
};

}  // namespace ombrel
