// The vaults ParvaneMCP serves: each index with its root path, in the order start-up opened them. Fixed once
// the server runs; handlers on any thread only read it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/index/VaultIndex.h"

namespace ombrel::mcp {

class OpenVaults {
public:
    // The vault's root path is the index's root as given to it: absolute, without a trailing "/".
    void add(std::unique_ptr<VaultIndex> index);

    std::size_t size() const { return indexes_.size(); }
    bool empty() const { return indexes_.empty(); }
    const VaultIndex& index(std::size_t i) const { return *indexes_[i]; }
    const std::string& rootPath(std::size_t i) const { return rootPaths_[i]; }
    // Every index in order, as the shared tool core takes them.
    std::span<const VaultIndex* const> list() const { return list_; }

    // The first vault whose root contains `path` (sys::vaultContaining).
    std::optional<std::size_t> vaultContaining(std::string_view path) const;

    // The root paths joined with ", ".
    std::string pathsText() const;

private:
    std::vector<std::unique_ptr<VaultIndex>> indexes_;
    std::vector<std::string> rootPaths_;
    std::vector<const VaultIndex*> list_;
};

}  // namespace ombrel::mcp
