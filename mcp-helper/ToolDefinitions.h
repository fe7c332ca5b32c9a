// The catalogue's fixed part: each tool's name, description and input schema, in the order tools/list sends
// them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace ombrel::mcp {

struct ToolDefinition {
    std::string_view name;
    std::string_view description;  // empty for search_notes, whose text names the open vaults
    std::string_view inputSchema;  // JSON text
};

inline constexpr std::size_t kToolCount = 7;
extern const std::array<ToolDefinition, kToolCount> kToolDefinitions;

// search_notes' description, telling the model how many vaults it searches and where they lie.
std::string searchNotesDescription(std::size_t vaultCount, std::string_view vaultPathsText);

}  // namespace ombrel::mcp
