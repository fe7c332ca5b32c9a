// The walk of a vault folder that finds its note files.
#pragma once

#include <string>
#include <vector>

namespace ombrel {

struct VaultScan {
    std::vector<std::string> files;              // absolute paths of the note files, in scan order
    std::vector<std::string> unreadableFolders;  // vault-relative folders that could not be listed
};

struct VaultScanner {
    // Every note file under `root` (a standardised absolute path), hidden entries only when asked. Entries are
    // sorted by name within a folder. Symbolic links are followed only to targets inside the vault's real root,
    // linked folders after the real tree, so a note reachable both ways keeps its real path; no folder is
    // entered twice, which also ends link loops. Raises std::runtime_error when the root cannot be listed, so
    // that a vanished vault is never taken for an empty one. Any thread; touches nothing but the file system.
    static VaultScan scan(const std::string& root, bool includeHidden);
};

}  // namespace ombrel
