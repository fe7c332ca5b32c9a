// The writing tools: apply_edit, create_note and delete_note. None touches a note; each checks its arguments
// and path and queues one pending proposal in the index of the vault holding the path, for the user to accept
// or reject in the app. Nothing here throws.
#pragma once

#include <string>
#include <string_view>

#include "core/index/EditProposal.h"
#include "mcp-helper/JsonRpc.h"
#include "mcp-helper/OpenVaults.h"
#include "mcp-helper/ToolArguments.h"

namespace ombrel::mcp {

class ProposalTools {
  public:
    explicit ProposalTools(const OpenVaults& vaults) : vaults_(vaults) {}

    Json applyEdit(const ToolArguments& arguments) const;
    Json createNote(const ToolArguments& arguments) const;
    Json deleteNote(const ToolArguments& arguments) const;

    // A leading "~" or "~/" becomes the home folder, "~name" that user's home folder; every other path,
    // relative ones included, stays as written.
    static std::string expandingTilde(std::string_view path);

    struct Rule;

  private:
    Json propose(const ToolArguments& arguments, const Rule& rule) const;

    const OpenVaults& vaults_;
};

}  // namespace ombrel::mcp
