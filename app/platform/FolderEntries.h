// Listing one folder with the system's own calls: the entry types the listing returns spare a status call per
// entry, which matters when whole vault trees are listed at launch.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace ombrel {

// Calls `visit(name, isRealFolder)` for each entry of `folder` (a path in the system's encoding) in listing
// order until it returns false, leaving out "." and ".."; a symbolically linked folder is not a real folder.
// Returns false when `visit` did; a folder that cannot be listed has no entries.
template <typename Visit>
bool forEachFolderEntry(const char* folder, const Visit& visit) {
    DIR* dir = ::opendir(folder);
    if (!dir) return true;
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            isFolder = ::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        if (!visit(name, isFolder)) return false;
    }
    return true;
}

}  // namespace ombrel
