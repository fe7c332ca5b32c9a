#include "core/index/VaultScanner.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>

#include "core/index/NoteFileName.h"
#include "core/sys/FolderWalker.h"
#include "core/sys/PathUtil.h"

namespace ombrel {

namespace {

class Scan {
public:
    Scan(std::string root, bool includeHidden) : root_(std::move(root)), includeHidden_(includeHidden) {
        char real[PATH_MAX];
        if (!::realpath(root_.c_str(), real)) fail();
        realRoot_ = real;
    }

    [[noreturn]] void fail() const {
        throw std::runtime_error("cannot read the vault folder " + root_ + ": " + std::strerror(errno));
    }

    // Every note below `folder` (the root when `relative` is empty); false when the folder cannot be listed.
    bool walk(const std::string& folder, const std::string& relative) {
        const std::string prefix = relative.empty() ? std::string() : relative + '/';
        return sys::walkFolder(
            folder, {.includeHidden = includeHidden_, .sortByName = true},
            [&](const sys::WalkEntry& e) {
                visit(e.path, prefix + std::string(e.relative), e.type);
                return sys::WalkStep::next;
            },
            [&](std::string_view unlisted) { scan_.unreadableFolders.push_back(prefix + std::string(unlisted)); });
    }

    // One entry: a note file, a link to a note inside the vault, or (for a named path) a folder to walk.
    void visit(const std::string& path, const std::string& relative, sys::EntryType type, bool walkFolders = false) {
        switch (type) {
        case sys::EntryType::file:
            if (NoteFileName::isNote(relative)) scan_.files.push_back(path);
            break;
        case sys::EntryType::link: {
            if (!NoteFileName::isNote(relative)) break;
            scan_.links.push_back(relative);
            char real[PATH_MAX];
            struct stat st {};
            if (!::realpath(path.c_str(), real) || !sys::isInsideRoot(real, realRoot_) || ::stat(real, &st) != 0) break;
            if (S_ISREG(st.st_mode)) scan_.files.push_back(path);
            break;
        }
        case sys::EntryType::folder:
            if (walkFolders && !walk(path, relative)) scan_.unreadableFolders.push_back(relative);
            break;
        case sys::EntryType::other: break;
        }
    }

    // The entry at `relative`, whatever it is now.
    void visitPath(const std::string& relative) {
        const std::string path = sys::appendingPathComponent(root_, relative);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return;  // gone: nothing to index there
        const sys::EntryType type = S_ISREG(st.st_mode)   ? sys::EntryType::file
                                    : S_ISDIR(st.st_mode) ? sys::EntryType::folder
                                    : S_ISLNK(st.st_mode) ? sys::EntryType::link
                                                          : sys::EntryType::other;
        visit(path, relative, type, true);
    }

    bool isHiddenPath(const std::string& relative) const {
        if (includeHidden_) return false;
        for (std::size_t start = 0; start <= relative.size();) {
            const std::size_t end = std::min(relative.find('/', start), relative.size());
            if (end > start && relative[start] == '.') return true;
            start = end + 1;
        }
        return false;
    }

    const std::string& root() const { return root_; }
    VaultScan& result() { return scan_; }

private:
    std::string root_;
    bool includeHidden_;
    std::string realRoot_;
    VaultScan scan_;
};

}  // namespace

VaultScan VaultScanner::scan(const std::string& root, bool includeHidden) {
    Scan scan(root, includeHidden);
    if (!scan.walk(root, "")) scan.fail();
    return std::move(scan.result());
}

VaultScan VaultScanner::scanPaths(const std::string& root, const std::vector<std::string>& paths, bool includeHidden) {
    Scan scan(root, includeHidden);
    std::vector<sys::FolderEntry> rootEntries;
    if (!sys::listFolder(root, rootEntries)) scan.fail();
    // In scan order, and each path only once: one below another is covered by that one's walk.
    std::vector<std::string> sorted;
    for (const std::string& path : paths) {
        const std::string relative = sys::pathRelativeTo(sys::standardizePath(root + "/" + path), root);
        if (!relative.empty() && !relative.starts_with('/') && !scan.isHiddenPath(relative)) sorted.push_back(relative);
    }
    std::sort(sorted.begin(), sorted.end(), comesBefore);
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::string covering;
    for (const std::string& relative : sorted) {
        if (!covering.empty() && relative.size() > covering.size() && relative.starts_with(covering) &&
            relative[covering.size()] == '/') {
            continue;
        }
        covering = relative;
        scan.visitPath(relative);
    }
    VaultScan result = std::move(scan.result());
    // Notes found through different named paths come in the order a full scan finds them.
    std::vector<std::pair<std::string, std::string>> ordered;
    for (std::string& file : result.files) ordered.emplace_back(sys::pathRelativeTo(file, root), std::move(file));
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return comesBefore(a.first, b.first); });
    result.files.clear();
    for (auto& [relative, file] : ordered) result.files.push_back(std::move(file));
    return result;
}

bool VaultScanner::comesBefore(const std::string& a, const std::string& b) {
    const auto components = [](const std::string& path) {
        std::vector<std::string_view> parts;
        for (std::size_t start = 0; start <= path.size();) {
            const std::size_t end = std::min(path.find('/', start), path.size());
            parts.emplace_back(path.data() + start, end - start);
            start = end + 1;
        }
        return parts;
    };
    const auto left = components(a), right = components(b);
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

}  // namespace ombrel
