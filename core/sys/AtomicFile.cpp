#include "core/sys/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "core/sys/PathUtil.h"

namespace ombrel::sys {

namespace {
[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// The temporaries' names begin with this much of the target's name (cut between characters), so that one left
// by a crash is known by its name, and stay short whatever the target's length.
constexpr std::size_t kNameKeptInTemporary = 32;

// "<folder>/.<start of the target's name>.": hidden, and without the target's extension, so that no folder
// watch takes it for a note.
std::string temporaryStem(const std::string& path) {
    const std::string dir = parentPath(path);
    const std::string name = lastPathComponent(path);
    std::size_t kept = std::min(name.size(), kNameKeptInTemporary);
    while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
    return (dir == "/" ? std::string() : dir) + "/." + name.substr(0, kept) + ".";
}

// The errors with which a file system refuses a name: too long, or characters it does not take.
bool refusesName(int error) { return error == ENAMETOOLONG || error == EINVAL || error == EILSEQ; }

// A file the user may not write. One without a write permission bit for anyone counts as read-only also for
// root, for whom the system's check always passes; otherwise that check decides (the effective user, its
// groups, access lists, a read-only mount). Sets errno when it is.
bool mayNotWrite(const std::string& file, const struct stat& info) {
    if ((info.st_mode & 0222) == 0) {
        errno = EACCES;
        return true;
    }
    return ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0;
}

// The process's umask, read without changing it (umask(2) can only be read by setting it, which races with
// threads creating files).
unsigned currentUmask() {
    int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
        ::close(fd);
        if (n > 0) {
            const std::string_view status(buffer, static_cast<std::size_t>(n));
            const std::size_t at = status.find("Umask:\t");
            if (at != std::string_view::npos) {
                return static_cast<unsigned>(std::stoul(std::string(status.substr(at + 7, 4)), nullptr, 8));
            }
        }
    }
    return 022;
}
}  // namespace

void replaceFileAtomically(const std::string& path, std::string_view data, unsigned newFileMode) {
    std::string target = path;
    // Follow a chain of links to the file the user means; a dangling link is written through to its target.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link {};
        if (::lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
        std::vector<char> buffer(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 255) + 1);
        const ssize_t n = ::readlink(target.c_str(), buffer.data(), buffer.size());
        if (n < 0) fail("Could not read the link " + target);
        std::string next(buffer.data(), static_cast<std::size_t>(n));
        target = next.starts_with('/') ? next : parentPath(target) + "/" + next;
    }
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    // The folder's permission would let the rename replace it; the file's own says whether the user may.
    if (exists && S_ISREG(existing.st_mode) && mayNotWrite(target, existing)) fail("Could not replace " + path);
    // The permission bits, as a write into the file would keep them (it drops set-user and set-group ids).
    const unsigned mode = exists ? (existing.st_mode & 0777) : (newFileMode & ~currentUmask() & 0777);
    writeFileAtomically(target, data, mode);
}

void writeFileAtomically(const std::string& path, std::string_view data, unsigned mode) {
    writeFileAtomically(path, std::span<const std::string_view>(&data, 1), mode);
}

void writeFileAtomically(const std::string& path, std::span<const std::string_view> pieces, unsigned mode) {
    std::string dir = parentPath(path);
    const std::string stem = temporaryStem(path);
    // The data goes to a file without a name in the folder, named only once it is whole: a process killed while
    // writing (a large file takes a while) leaves nothing behind. Where the file system has no such files, a
    // named temporary is written instead.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const bool unnamed = fd >= 0;
    std::vector<char> name;
    if (!unnamed) {
        const std::string tmpl = stem + "XXXXXX";
        name.assign(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) fail("Could not create a temporary file beside " + path);
    }
    auto cleanup = [&] {
        int saved = errno;
        ::close(fd);
        if (!name.empty()) ::unlink(name.data());
        errno = saved;
    };
    for (const std::string_view data : pieces) {
        const char* p = data.data();
        std::size_t left = data.size();
        while (left > 0) {
            ssize_t n = ::write(fd, p, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                cleanup();
                fail("Could not write " + path);
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
        cleanup();
        fail("Could not write " + path);
    }
    if (unnamed) {
        // A name of its own beside the target, then renamed over it like the named temporary.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (unsigned attempt = 0; name.empty(); ++attempt) {
            const std::string candidate = stem + std::to_string(::getpid()) + "-" + std::to_string(attempt);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
                name.assign(candidate.c_str(), candidate.c_str() + candidate.size() + 1);
            else if (errno != EEXIST || attempt == 100) {
                cleanup();
                fail("Could not write " + path);
            }
        }
    }
    if (::close(fd) != 0) {
        int saved = errno;
        ::unlink(name.data());
        errno = saved;
        fail("Could not write " + path);
    }
    if (::rename(name.data(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(name.data());
        // The temporary's short name was taken: only the target's own can be refused.
        if (refusesName(saved)) throw NameRefused(saved, std::generic_category(), "Could not name " + path);
        errno = saved;
        fail("Could not replace " + path);
    }
}

FileTooLarge::FileTooLarge(std::uint64_t size)
    : std::runtime_error("file of " + std::to_string(size) + " bytes is too large"), size_(size) {}

std::string readFile(const std::string& path) { return readFile(path, std::string::npos - 1); }

std::string readFile(const std::string& path, std::size_t maxBytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("Could not open " + path);
    std::string out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
            ::close(fd);
            throw FileTooLarge(static_cast<std::uint64_t>(st.st_size));
        }
        out.reserve(static_cast<std::size_t>(st.st_size));
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            ::close(fd);
            errno = saved;
            fail("Could not read " + path);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > maxBytes) {  // it grew while read
            ::close(fd);
            throw FileTooLarge(out.size());
        }
    }
    ::close(fd);
    return out;
}

}  // namespace ombrel::sys
