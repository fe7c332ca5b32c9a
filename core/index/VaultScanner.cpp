#include "core/index/VaultScanner.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <set>
#include <stdexcept>

#include "core/index/NoteFileName.h"
#include "core/sys/PathUtil.h"

namespace ombrel {

namespace {

// Entries are classified without following links (d_type, else lstat).
class Walk {
public:
    Walk(std::string root, bool includeHidden) : root_(std::move(root)), includeHidden_(includeHidden) {}

    VaultScan run() {
        char real[PATH_MAX];
        if (!::realpath(root_.c_str(), real)) fail();
        realRoot_ = real;
        if (!enter(root_, "")) fail();
        while (!linkedFolders_.empty()) {
            auto [path, relative] = std::move(linkedFolders_.front());
            linkedFolders_.pop_front();
            enter(path, relative);
        }
        return std::move(scan_);
    }

private:
    [[noreturn]] void fail() const {
        throw std::runtime_error("cannot read the vault folder " + root_ + ": " + std::strerror(errno));
    }

    // Lists one folder unless it was listed before; false when it cannot be listed.
    bool enter(const std::string& folder, const std::string& relative) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) return false;
        if (!visited_.insert({st.st_dev, st.st_ino}).second) return true;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            if (!relative.empty()) scan_.unreadableFolders.push_back(relative);
            return false;
        }
        std::vector<std::pair<std::string, unsigned char>> entries;
        errno = 0;
        while (dirent* e = ::readdir(dir)) {
            std::string_view name = e->d_name;
            if (name == "." || name == ".." || (name.front() == '.' && !includeHidden_)) continue;
            entries.emplace_back(name, e->d_type);
        }
        const bool listedWhole = errno == 0;
        ::closedir(dir);
        if (!listedWhole && !relative.empty()) scan_.unreadableFolders.push_back(relative);
        std::sort(entries.begin(), entries.end());
        for (const auto& [name, type] : entries)
            visit(folder == "/" ? "/" + name : folder + "/" + name, relative.empty() ? name : relative + "/" + name,
                  type);
        return listedWhole;
    }

    void visit(const std::string& path, const std::string& relative, unsigned char type) {
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0) return;
            type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_REG) {
            if (NoteFileName::isNote(relative)) scan_.files.push_back(path);
        } else if (type == DT_DIR) {
            enter(path, relative);
        } else if (type == DT_LNK) {
            char real[PATH_MAX];
            struct stat st {};
            if (!::realpath(path.c_str(), real) || !sys::isInsideRoot(real, realRoot_) || ::stat(real, &st) != 0) return;
            if (S_ISDIR(st.st_mode)) linkedFolders_.emplace_back(path, relative);
            else if (S_ISREG(st.st_mode) && NoteFileName::isNote(relative)) scan_.files.push_back(path);
        }
    }

    std::string root_;
    bool includeHidden_;
    std::string realRoot_;
    VaultScan scan_;
    std::set<std::pair<dev_t, ino_t>> visited_;
    std::deque<std::pair<std::string, std::string>> linkedFolders_;
};

}  // namespace

VaultScan VaultScanner::scan(const std::string& root, bool includeHidden) {
    return Walk(root, includeHidden).run();
}

}  // namespace ombrel
