// Every indexed note of every open vault as an MCP resource: resources/list and resources/read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "mcp-helper/JsonRpc.h"
#include "mcp-helper/OpenVaults.h"

namespace ombrel::mcp {

inline constexpr std::string_view kNoteURIPrefix = "ombrel://note/";

// A listing up to this size goes out as one answer. A larger one is split into pages of at most this size,
// because common clients drop the connection on very long lines.
inline constexpr std::size_t kResourcePageBytes = std::size_t{8} << 20;

// "ombrel://note/" + the percent-encoded absolute path of a note.
std::string noteURI(std::string_view rootPath, std::string_view relativePath);

// The note resources in vault order, each vault's notes by file name. Never fails: a vault whose index cannot
// be read adds nothing. "cursor" only matters when the listing is paged.
JsonText listResources(const OpenVaults& vaults, const Json& params, std::size_t pageBytes = kResourcePageBytes);

// The text of the note (or any readable file inside an open vault) that params "uri" names. Throws RpcError.
JsonText readResource(const OpenVaults& vaults, const Json& params);

}  // namespace ombrel::mcp
