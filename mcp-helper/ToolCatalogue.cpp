#include "mcp-helper/ToolCatalogue.h"

namespace ombrel::mcp {

ToolCatalogue::ToolCatalogue(const OpenVaults& vaults) : vaults_(vaults), vaultPathsText_(vaults.pathsText()) {}

Json ToolCatalogue::list() const { return {{"tools", Json::array()}}; }

Json ToolCatalogue::call(const std::string& name, const Json& arguments) const {
    return reply("Unknown tool: " + name, false);
}

Json ToolCatalogue::reply(const std::string& text, std::optional<bool> isError) {
    Json result = {{"content", Json::array({{{"type", "text"}, {"text", text}}})}};
    if (isError) result["isError"] = *isError;
    return result;
}

}  // namespace ombrel::mcp
