/*
 * Answers tools/list and tools/call: list turns the fixed definitions into JSON, and call picks
 * the handler by name. The names compared in call must match those in the definitions, since
 * nothing else ties the two together: a tool listed but given no branch would get the unknown-tool
 * reply.
 */
#include "mcp-helper/ToolCatalogue.h"

#include <exception>

#include "mcp-helper/ReaderEndpoint.h"
#include "mcp-helper/ToolArguments.h"
#include "mcp-helper/ToolDefinitions.h"
#include "mcp-helper/ToolReply.h"

namespace ombrel::mcp {

ToolCatalogue::ToolCatalogue(const OpenVaults& vaults) : ToolCatalogue(vaults, URLFetcher(kReaderEndpoint)) {}

// The vaults are held by reference, here and in SearchTools, so they must outlive the catalogue.
ToolCatalogue::ToolCatalogue(const OpenVaults& vaults, URLFetcher fetcher)
    : vaults_(vaults),
      vaultPathsText_(vaults.pathsText()),
      search_(vaults),
      proposals_(vaults),
      fetch_(std::move(fetcher)) {}

Json ToolCatalogue::list() const {
    Json tools = Json::array();
    for (const auto& tool : kToolDefinitions) {
        const std::string description = tool.name == "search_notes"
                                            ? searchNotesDescription(vaults_.size(), vaultPathsText_)
                                            : std::string(tool.description);
        // The schema is kept as text and parsed here so that it goes out as a JSON object, not as
        // a quoted string. That text must stay valid JSON: a parse error would leave list as an
        // exception.
        tools.push_back({{"name", tool.name},
                         {"description", description},
                         {"inputSchema", Json::parse(tool.inputSchema)}});
    }
    return {{"tools", std::move(tools)}};
}

Json ToolCatalogue::call(const std::string& name, const Json& arguments) const {
    const ToolArguments args(arguments);
    try {
        if (name == "search_notes") return search_.searchNotes(args);
        if (name == "get_backlinks") return search_.getBacklinks(args);
        if (name == "get_tags") return search_.getTags(args);
        if (name == "apply_edit") return proposals_.applyEdit(args);
        if (name == "create_note") return proposals_.createNote(args);
        if (name == "delete_note") return proposals_.deleteNote(args);
        if (name == "fetch_url") return fetch_.fetchURL(args);
    } catch (const std::exception& e) {
        // The tools catch what they expect; this only keeps a surprise (memory exhaustion) from the protocol.
        return toolError(std::string("Error: ") + e.what());
    }
    // Reached only when no name matched, since each branch returns or throws.
    return toolError("Unknown tool: " + name);
}

}  // namespace ombrel::mcp
