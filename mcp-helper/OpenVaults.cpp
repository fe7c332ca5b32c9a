/*
 * Holds the vaults in three parallel lists, where one position means the same vault.
 */
#include "mcp-helper/OpenVaults.h"

#include "core/sys/VaultContainment.h"

namespace ombrel::mcp {

void OpenVaults::add(std::unique_ptr<VaultIndex> index) {
    rootPaths_.push_back(index->rootURL());
    // The raw pointer must be taken before the move below; it stays valid while indexes_ owns the
    // index.
    list_.push_back(index.get());
    indexes_.push_back(std::move(index));
}

std::optional<std::size_t> OpenVaults::vaultContaining(std::string_view path) const {
    return sys::vaultContaining(path, rootPaths_);
}

std::string OpenVaults::pathsText() const {
    std::string text;
    for (const auto& root : rootPaths_) {
        if (!text.empty()) text += ", ";
        text += root;
    }
    return text;
}

}  // namespace ombrel::mcp
