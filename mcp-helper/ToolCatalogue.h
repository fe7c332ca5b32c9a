// The tools offered to the host's model: the catalogue that tools/list answers and the dispatcher behind
// tools/call. Each tool joins the table in ToolCatalogue.cpp.
#pragma once

#include <optional>
#include <string>

#include "mcp-helper/JsonRpc.h"
#include "mcp-helper/OpenVaults.h"

namespace ombrel::mcp {

class ToolCatalogue {
public:
    explicit ToolCatalogue(const OpenVaults& vaults);

    // {"tools": [...]}, in catalogue order.
    Json list() const;

    // The tool reply for `name`; never a protocol error. `arguments` is an object (empty when none came).
    Json call(const std::string& name, const Json& arguments) const;

    // A tool reply: one text item, and "isError" only when given.
    static Json reply(const std::string& text, std::optional<bool> isError = std::nullopt);

private:
    const OpenVaults& vaults_;
    // Shown to the model in tool descriptions; fixed for the life of the process.
    std::string vaultPathsText_;
};

}  // namespace ombrel::mcp
