// The read-only tools over the open vaults' indexes: search_notes (keyword and semantic search merged by the
// hybrid ranking), get_backlinks and get_tags. Each answers one Markdown text and never throws.
#pragma once

#include <cstdint>
#include <string>

#include "mcp-helper/JsonRpc.h"
#include "mcp-helper/OpenVaults.h"
#include "mcp-helper/ToolArguments.h"

namespace ombrel::mcp {

class SearchTools {
  public:
    static constexpr std::int64_t kDefaultLimit = 20;
    static constexpr std::int64_t kMaxLimit = 100;

    // Without `semanticSearch` the search runs on keywords alone, as when no embedding model is present
    // (measurements compare both).
    explicit SearchTools(const OpenVaults& vaults, bool semanticSearch = true)
        : vaults_(vaults), semanticSearch_(semanticSearch) {}

    Json searchNotes(const ToolArguments& arguments) const;
    Json getBacklinks(const ToolArguments& arguments) const;
    Json getTags(const ToolArguments& arguments) const;

  private:
    // A note's path as the replies name it: vault-relative with one vault open, else behind its vault's root.
    std::string displayPath(const std::string& vaultPath, const std::string& filePath) const;

    const OpenVaults& vaults_;
    bool semanticSearch_;
};

}  // namespace ombrel::mcp
