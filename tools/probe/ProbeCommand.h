#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrel::probe {

// A usage error: printed with the command's usage line, exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ProbeCommand {
    std::string name;
    std::string usage;  // arguments, e.g. "VAULT QUERY"
    // Fills `out` with the result; throws on failure (reported as {"error": ...}, exit status 1).
    std::function<void(const std::vector<std::string>& args, nlohmann::json& out)> run;
};

// Registers a command at static-initialisation time; returns true so it can initialise a variable.
bool registerCommand(ProbeCommand command);

// Throws a UsageError unless at least `n` arguments came.
inline void need(const std::vector<std::string>& args, std::size_t n) {
    if (args.size() < n) throw UsageError("missing arguments");
}

}  // namespace ombrel::probe
