/*
 * Finds the note files of a vault, either by walking the whole root or by visiting a given set of
 * paths below it, and gathers them with their status in a VaultScan. Both entry points build a
 * Scan, which resolves the root once, and both send what they meet through its visit, where the
 * rules for files, links and folders sit. A full scan fills one part per top-level entry and joins
 * the parts in name order; a scan of paths sorts and thins the paths first, then puts the notes
 * found in the same order.
 */
#include "core/index/VaultScanner.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/index/NoteFileName.h"
#include "core/sys/FolderWalker.h"
#include "core/sys/ParallelFor.h"
#include "core/sys/PathUtil.h"

namespace ombrel {

namespace {

// Needs the result of lstat, or of fstatat without following: a stat that follows links would
// never report a link here.
sys::EntryType typeOf(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return sys::EntryType::file;
    if (S_ISDIR(st.st_mode)) return sys::EntryType::folder;
    if (S_ISLNK(st.st_mode)) return sys::EntryType::link;
    return sys::EntryType::other;
}

// Leaves the source at its old size with moved-from elements, so its contents must not be read
// afterwards.
template <typename T>
void moveAppend(std::vector<T>& target, std::vector<T>& source) {
    target.insert(target.end(), std::make_move_iterator(source.begin()), std::make_move_iterator(source.end()));
}

// Joins field by field: a list added to VaultScan has to be added here too, or walkAll would drop
// it.
void append(VaultScan& into, VaultScan&& part) {
    moveAppend(into.files, part.files);
    moveAppend(into.relativePaths, part.relativePaths);
    moveAppend(into.statuses, part.statuses);
    moveAppend(into.unreadableFolders, part.unreadableFolders);
    moveAppend(into.links, part.links);
}

// A failed call gives no status rather than no note: the file is still listed, with an empty entry
// in its place.
std::optional<FileStatRecord> statusOf(int result, const struct stat& st) {
    if (result != 0) return std::nullopt;
    return FileStatRecord::of(st, 0);
}

// Its methods are const and write only to the VaultScan they are handed, so the threads of walkAll
// can share one object.
class Scan {
public:
    Scan(std::string root, bool includeHidden) : root_(std::move(root)), includeHidden_(includeHidden) {
        char real[PATH_MAX];
        if (!::realpath(root_.c_str(), real)) fail();
        realRoot_ = real;
    }

    // Reads errno, so it has to be called straight after the call that failed, before anything
    // else can change it.
    [[noreturn]] void fail() const {
        throw std::runtime_error("cannot read the vault folder " + root_ + ": " + std::strerror(errno));
    }

    // Every note below the folder at `relative` (the root when empty); false when it cannot be listed.
    bool walk(const std::string& relative, VaultScan& into) const {
        const std::string prefix = relative.empty() ? std::string() : relative + '/';
        return sys::walkFolder(
            relative.empty() ? root_ : root_ + '/' + relative, {.includeHidden = includeHidden_, .sortByName = true},
            [&](const sys::WalkEntry& e) {
                // A note file's status is read now, beside its folder's listing: far cheaper than by its path.
                std::optional<FileStatRecord> status;
                if (e.type == sys::EntryType::file) {
                    struct stat st {};
                    const std::string name(e.name);
                    status = statusOf(::fstatat(e.folderDescriptor, name.c_str(), &st, AT_SYMLINK_NOFOLLOW), st);
                }
                // Folders are passed with walkFolders false because the walker goes down into them
                // itself; true would walk each subfolder again. The walker's paths start at the
                // walked folder, so the prefix makes them vault-relative: "b/n.md" met below "a"
                // becomes "a/b/n.md".
                visit(e.path, prefix + std::string(e.relative), e.type, false, into, status);
                return sys::WalkStep::next;
            },
            [&](std::string_view unlisted) { into.unreadableFolders.push_back(prefix + std::string(unlisted)); });
    }

    // The whole vault: the folders at the top are walked on up to `threads` threads, and the results are put
    // together in the order one walk would have given.
    VaultScan walkAll(std::size_t threads) const {
        std::vector<sys::FolderEntry> entries;
        if (!sys::listFolder(root_, entries)) fail();
        std::sort(entries.begin(), entries.end(),
                  [](const sys::FolderEntry& a, const sys::FolderEntry& b) { return a.name < b.name; });
        // The top level is listed here without walkFolder, so the hidden filter and the sort by
        // name have to be repeated by hand.
        std::erase_if(entries, [&](const sys::FolderEntry& e) { return !includeHidden_ && sys::isHiddenName(e.name); });
        // Sized before the threads start and never resized while they run: each index writes to
        // its own part, which needs no lock. Joining by index then makes the order independent of
        // which thread ends first.
        std::vector<VaultScan> parts(entries.size());
        sys::parallelFor(entries.size(), threads, [&](std::size_t i) {
            const std::string path = root_ + '/' + entries[i].name;
            std::optional<FileStatRecord> status;
            if (entries[i].type == sys::EntryType::file) {
                struct stat st {};
                status = statusOf(::lstat(path.c_str(), &st), st);
            }
            visit(path, entries[i].name, entries[i].type, true, parts[i], status);
        });
        VaultScan scan;
        for (VaultScan& part : parts) append(scan, std::move(part));
        return scan;
    }

    // One entry: a note file, a link with a note's name, or (when `walkFolders`) a folder to walk.
    void visit(const std::string& path, const std::string& relative, sys::EntryType type, bool walkFolders,
               VaultScan& into, const std::optional<FileStatRecord>& status = std::nullopt) const {
        switch (type) {
        case sys::EntryType::file:
            if (NoteFileName::isNote(relative)) add(path, relative, status, into);
            break;
        case sys::EntryType::link: {
            if (!NoteFileName::isNote(relative)) break;
            // Recorded before the target is looked at, so a dangling link, or one leading outside
            // the vault, is still reported in links though it adds no note.
            into.links.push_back(relative);
            char real[PATH_MAX];
            struct stat st {};
            // The target is fully resolved before the check, so a chain of links is judged by
            // where it ends. Only the link's own name has to be a note's; the target just has to
            // be a regular file, and the status kept is the target's.
            if (!::realpath(path.c_str(), real) || !sys::isInsideRoot(real, realRoot_) || ::stat(real, &st) != 0) break;
            if (S_ISREG(st.st_mode)) add(path, relative, FileStatRecord::of(st, 0), into);
            break;
        }
        case sys::EntryType::folder:
            if (walkFolders && !walk(relative, into)) into.unreadableFolders.push_back(relative);
            break;
        case sys::EntryType::other: break;
        }
    }

    // The entry at `relative`, whatever it is now.
    void visitPath(const std::string& relative, VaultScan& into) const {
        const std::string path = root_ + '/' + relative;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return;  // gone: nothing to index there
        visit(path, relative, typeOf(st), true, into, FileStatRecord::of(st, 0));
    }

    // Tests each component, not just the last: in "a/.b/c.md" the second one starts at index 2
    // with a dot, so the path is hidden. An empty component, as between two slashes, is passed
    // over by end > start.
    bool isHiddenPath(const std::string& relative) const {
        if (includeHidden_) return false;
        for (std::size_t start = 0; start <= relative.size();) {
            const std::size_t end = std::min(relative.find('/', start), relative.size());
            if (end > start && relative[start] == '.') return true;
            start = end + 1;
        }
        return false;
    }

private:
    // The three lists grow together, so one index means the same note in each; the reordering in
    // scanPaths relies on that.
    static void add(const std::string& path, const std::string& relative,
                    const std::optional<FileStatRecord>& status, VaultScan& into) {
        into.files.push_back(path);
        into.relativePaths.push_back(relative);
        into.statuses.push_back(status);
    }

    std::string root_;
    bool includeHidden_;
    // Link targets come back from realpath with their links resolved, so they must be compared
    // with a root resolved the same way. With a root /v that is a link to /data/v, a target
    // /data/v/n.md would not seem to lie inside /v.
    std::string realRoot_;
};

}  // namespace

VaultScan VaultScanner::scan(const std::string& root, bool includeHidden, std::size_t threads) {
    return Scan(root, includeHidden).walkAll(threads);
}

VaultScan VaultScanner::scanPaths(const std::string& root, const std::vector<std::string>& paths, bool includeHidden) {
    const Scan scan(root, includeHidden);
    std::vector<sys::FolderEntry> rootEntries;
    // Only the success of the listing matters here; the entries are not used.
    if (!sys::listFolder(root, rootEntries)) scan.fail();
    // In scan order, and each path only once: one below another is covered by that one's walk.
    std::vector<std::string> sorted;
    for (const std::string& path : paths) {
        const std::string relative = sys::pathRelativeTo(sys::standardizePath(root + "/" + path), root);
        if (!relative.empty() && !relative.starts_with('/') && !scan.isHiddenPath(relative)) sorted.push_back(relative);
    }
    std::sort(sorted.begin(), sorted.end(), comesBefore);
    // unique drops equal neighbours only, so it has to follow the sort.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    VaultScan found;
    std::string covering;
    for (const std::string& relative : sorted) {
        // The slash test keeps "notes" from covering "notes2/a.md". Remembering one covering path
        // is enough because comesBefore puts what lies below a folder directly after it: "a",
        // "a/x", "a b". A plain byte sort would put "a b" between the first two, and "a/x" would
        // be walked twice.
        if (!covering.empty() && relative.size() > covering.size() && relative.starts_with(covering) &&
            relative[covering.size()] == '/') {
            continue;
        }
        covering = relative;
        scan.visitPath(relative, found);
    }
    // Notes found through different named paths come in the order a full scan finds them.
    std::vector<std::size_t> order(found.files.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Indices are sorted instead of the notes, so that the three parallel lists can be rearranged
    // by one order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return comesBefore(found.relativePaths[a], found.relativePaths[b]);
    });
    VaultScan result;
    result.unreadableFolders = std::move(found.unreadableFolders);
    result.links = std::move(found.links);
    for (const std::size_t i : order) {
        result.files.push_back(std::move(found.files[i]));
        result.relativePaths.push_back(std::move(found.relativePaths[i]));
        result.statuses.push_back(found.statuses[i]);
    }
    return result;
}

// A slash must not take part in the comparison: as bytes "a b" comes before "a/x", since a space
// is below a slash, but by components "a" comes before "a b". A folder's path comes before the
// paths below it, being the shorter list of equal components.
bool VaultScanner::comesBefore(const std::string& a, const std::string& b) {
    const auto components = [](const std::string& path) {
        // These views point into the strings passed in, which outlive the comparison.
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
