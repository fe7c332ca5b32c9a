// The one walk over a vault folder that the folder trees, the folder watches and the indexing pass share, with
// one rule for symbolic links: entries are classified without following links, and a linked folder is never
// entered (links could lead out of the vault or back up the tree). What a caller makes of a link to a file is
// its own business: the walk reports it as a link.
//
// Plain system calls, no state: any thread, any number at once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::sys {

enum class EntryType { file, folder, link, other };

struct FolderEntry {
    std::string name;
    EntryType type = EntryType::other;
};

// The entries of `folder` (a path in the system's encoding) in the order the system lists them, without "." and
// "..". The type comes from the listing where it says, else from lstat; an entry that vanished meanwhile is
// left out. Returns false when the folder could not be listed whole (it cannot be opened, or reading it failed
// part way); `entries` then holds what was read.
bool listFolder(const std::string& folder, std::vector<FolderEntry>& entries);

// Whether a name is hidden on a Linux desktop: it begins with ".".
inline bool isHiddenName(std::string_view name) { return !name.empty() && name.front() == '.'; }

struct WalkOptions {
    bool includeHidden = false;  // entries whose names begin with "." (and what is below such folders)
    bool sortByName = false;     // byte order within each folder; the listing's order otherwise
    bool foldersOnly = false;    // visit only the folders (the other entries cost nothing then)
};

// One entry met by walkFolder.
struct WalkEntry {
    const std::string& path;     // absolute: the root joined with `relative`
    std::string_view relative;   // below the root, "/"-separated
    std::string_view name;
    EntryType type;
    int folderDescriptor;        // the open folder holding the entry, for calls relative to it (fstatat)
};

enum class WalkStep {
    next,  // go on; a folder is entered
    skip,  // go on, but do not enter this folder
    stop,  // end the walk at once
};

// Calls `visit` for every entry below `root`, depth first, each folder's entries before the next folder's (a
// folder is entered right after it is visited). `unlisted` receives the relative path of every folder below the
// root that could not be listed whole. Returns false only when the root itself could not be listed whole (a
// walk that `visit` stopped returns true).
bool walkFolder(const std::string& root, const WalkOptions& options,
                const std::function<WalkStep(const WalkEntry&)>& visit,
                const std::function<void(std::string_view relative)>& unlisted = {});

}  // namespace ombrel::sys
