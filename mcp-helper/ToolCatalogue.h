// The tools offered to the host's model: the catalogue that tools/list answers and the dispatcher behind
// tools/call. The names, descriptions and schemas are in ToolDefinitions.cpp.
#pragma once

#include <string>

#include "core/sys/URLFetcher.h"
#include "mcp-helper/FetchUrlTool.h"
#include "mcp-helper/JsonRpc.h"
#include "mcp-helper/OpenVaults.h"
#include "mcp-helper/ProposalTools.h"
#include "mcp-helper/SearchTools.h"

namespace ombrel::mcp {

class ToolCatalogue {
  public:
    // fetch_url asks the program's page reader (ReaderEndpoint.h).
    explicit ToolCatalogue(const OpenVaults& vaults);
    ToolCatalogue(const OpenVaults& vaults, URLFetcher fetcher);

    // {"tools": [...]}, in catalogue order; built anew for every request.
    Json list() const;

    // The tool reply for `name`; never a protocol error and never throws. `arguments` is an object (empty
    // when none came).
    Json call(const std::string& name, const Json& arguments) const;

  private:
    const OpenVaults& vaults_;
    // Shown to the model in search_notes' description; fixed for the life of the process.
    std::string vaultPathsText_;
    SearchTools search_;
    ProposalTools proposals_;
    FetchUrlTool fetch_;
};

}  // namespace ombrel::mcp
