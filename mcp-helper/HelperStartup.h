// ParvaneMCP's start-up: options, the vault list, opening each vault's index, then the test report or the
// server. Strictly sequential, before any request is read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mcp-helper/OpenVaults.h"

namespace ombrel::mcp {

struct HelperOptions {
    std::string bundleId;
    std::optional<std::string> vaultPath;
    bool testReport = false;

    // `arguments` is the whole argument list, the program's own path included.
    static HelperOptions parse(const std::vector<std::string>& arguments);
};

// The paths of a vault list file: a JSON object whose "vaults" member is an array of strings. Anything else,
// including a file that cannot be read, gives an empty list.
std::vector<std::string> readVaultList(const std::string& path);

// "Vault: ...", "  Files indexed: ...", "  Tags: ..." per vault, then "OK — <n> vault(s)". A vault whose index
// SQLite's quick check finds damaged gets "  Index damaged: " and the problem instead of its counts, and the
// report ends "FAILED — <d> of <n> vault index(es) damaged"; `damaged` receives how many (exit status 1).
std::string testReport(const OpenVaults& vaults, std::size_t* damaged = nullptr);

// The whole program: returns the exit status. Writes only the test report to standard output itself.
int runHelper(const std::vector<std::string>& arguments);

}  // namespace ombrel::mcp
