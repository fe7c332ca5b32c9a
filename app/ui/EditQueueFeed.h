// The seam to the editor's approval queue, which polls every vault for pending edit proposals: the shell feeds it
// the open vaults in the sidebar's order.
#pragma once

#include <memory>
#include <vector>

namespace ombrel {

class VaultIndex;

class EditQueueFeedTarget {
public:
    virtual ~EditQueueFeedTarget() = default;
    virtual void setVaults(std::vector<std::shared_ptr<VaultIndex>> vaults) = 0;
    virtual void startPolling() = 0;
    virtual void refresh() = 0;
};

}  // namespace ombrel
