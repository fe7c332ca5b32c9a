// The walk of a vault folder that finds its note files, on the folder walker the trees and the watches share.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/index/FileStatRecord.h"

namespace ombrel {

struct VaultScan {
    std::vector<std::string> files;              // absolute paths of the note files, in scan order
    std::vector<std::string> relativePaths;      // the same notes' vault-relative paths
    // The same notes' status as the scan found it (of the target for a link; none when it could not be read).
    // Only the five file values are set, not `checkedNs`.
    std::vector<std::optional<FileStatRecord>> statuses;
    std::vector<std::string> unreadableFolders;  // vault-relative folders that could not be listed
    // Vault-relative paths of the symbolic links with a note's name that were met, whether their target is a
    // note inside the vault or not (yet).
    std::vector<std::string> links;
};

struct VaultScanner {
    // Every note file under `root` (a standardised absolute path), hidden entries only when asked. Entries are
    // sorted by name within a folder, a folder's notes coming right where the folder sorts. The folders at the
    // top are walked side by side on up to `threads` threads. A linked folder is
    // never entered; a link to a note counts as a note when its real target lies inside the vault's real root,
    // so a note reached through a link inside the vault is indexed under the link's path as well. Raises
    // std::runtime_error when the root cannot be listed, so that a vanished vault is never taken for an empty
    // one. Any thread; touches nothing but the file system.
    static VaultScan scan(const std::string& root, bool includeHidden, std::size_t threads = 1);

    // The notes at the vault-relative `paths` only: the note at a path that names one, and every note below a
    // path that names a folder, by the same rules and in the same order as scan (a path named twice, or lying
    // below another one, gives its notes once). A hidden path, or one below a hidden folder, gives nothing
    // without `includeHidden`. Raises like scan when the root cannot be listed.
    static VaultScan scanPaths(const std::string& root, const std::vector<std::string>& paths, bool includeHidden);

    // Whether `a` comes before `b` in scan order: component by component, each compared by its bytes.
    static bool comesBefore(const std::string& a, const std::string& b);
};

}  // namespace ombrel
