#include "core/sys/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "core/sys/FolderWalker.h"
#include "core/sys/PathUtil.h"
#include "core/sys/Sha256.h"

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

// As many links as the system follows before it gives up with ELOOP.
constexpr int kMaxLinks = 40;
constexpr const char* kLinkLoop = "a symbolic link that leads back to itself";

// What is at a path that is neither a regular file nor a folder.
std::string kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

// The file `path` names: the end of its chain of symbolic links (a dangling link gives the path it points to).
// A chain that does not end is refused, as the system would refuse to open it, instead of being replaced by a
// file.
std::string followLinks(const std::string& path) {
    std::string target = path;
    for (int hops = 0;; ++hops) {
        struct stat link {};
        if (::lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return target;
        if (hops == kMaxLinks) throw NotAFile(ELOOP, kLinkLoop, path);
        std::vector<char> buffer(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 255) + 1);
        const ssize_t n = ::readlink(target.c_str(), buffer.data(), buffer.size());
        if (n < 0) fail("Could not read the link " + target);
        std::string next(buffer.data(), static_cast<std::size_t>(n));
        target = next.starts_with('/') ? next : parentPath(target) + "/" + next;
    }
}

// Writes every piece from `offset` on.
bool writeAll(int fd, std::span<const std::string_view> pieces, off_t offset = 0) {
    for (const std::string_view data : pieces) {
        const char* p = data.data();
        std::size_t left = data.size();
        while (left > 0) {
            const ssize_t n = ::pwrite(fd, p, left, offset);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
            offset += n;
        }
    }
    return true;
}

// The original's owner and group for the file that replaces it. Only root may give a file to another user; any
// user may set a group it belongs to, so the group is tried alone when both cannot be set. What the system
// refuses stays as the process made it.
void keepOwner(int fd, const struct stat& original) {
    struct stat now {};
    if (::fstat(fd, &now) != 0 || (now.st_uid == original.st_uid && now.st_gid == original.st_gid)) return;
    if (::fchown(fd, original.st_uid, original.st_gid) == 0 || now.st_gid == original.st_gid) return;
    (void)::fchown(fd, static_cast<uid_t>(-1), original.st_gid);
}

// Every extended attribute of `original` (access lists are attributes too) copied onto `fd`. One the file system
// or the process's rights do not take (a security.* attribute for a user, say) is left out.
void keepAttributes(const std::string& original, int fd) {
    std::vector<char> names;
    for (;;) {
        const ssize_t size = ::listxattr(original.c_str(), nullptr, 0);
        if (size <= 0) return;
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::listxattr(original.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) return;  // the list grew meanwhile: ask again
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        ssize_t got = -1;
        for (int attempt = 0; attempt < 3 && got < 0; ++attempt) {
            const ssize_t size = ::getxattr(original.c_str(), name, nullptr, 0);
            if (size < 0) break;
            value.resize(static_cast<std::size_t>(size));
            got = ::getxattr(original.c_str(), name, value.data(), value.size());
            if (got < 0 && errno != ERANGE) break;
        }
        if (got >= 0) (void)::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(got), 0);
    }
}

void syncFolder(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

void writeReplacing(const std::string& path, std::span<const std::string_view> pieces, unsigned mode,
                    const struct stat* original) {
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
    if (!writeAll(fd, pieces)) {
        cleanup();
        fail("Could not write " + path);
    }
    // The owner first: a change of owner by a user other than root clears mode bits.
    if (original) keepOwner(fd, *original);
    if (::fchmod(fd, mode) != 0) {
        cleanup();
        fail("Could not write " + path);
    }
    // After the mode: an access list sets the group's permission bits as they were.
    if (original) keepAttributes(path, fd);
    if (::fsync(fd) != 0) {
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
    // The new name is on disk only once the folder is: a power cut could otherwise bring back the old file, or
    // none.
    syncFolder(dir);
}

// A write in place is announced beside the file by a record named after its copy with this ending: the copy
// is whole and synced before the record exists, and the record goes away once the file holds the copy's content
// (or the writer, still alive, has said where the copy is). A record found later means the writer was cut off
// while the file may hold part of each content. The record holds a heading, the copy's size and SHA-256, the
// file's device and inode, and then the file's name, whatever bytes it has.
constexpr std::string_view kInPlaceRecordEnding = ".in-place";
constexpr std::string_view kInPlaceHeading = "unfinished in-place write\n";

std::string fileIdentity(const struct stat& info) {
    return std::to_string(info.st_dev) + " " + std::to_string(info.st_ino);
}

std::string inPlaceRecord(std::string_view copyContent, const std::string& target, const struct stat& info) {
    return std::string(kInPlaceHeading) + std::to_string(copyContent.size()) + "\n" + sha256Hex(copyContent) + "\n" +
           fileIdentity(info) + "\n" + lastPathComponent(target);
}

// A file written after an unfinished write of it was cut off is newer than the record by more than the write
// itself took: it holds someone's later text, which the copy must not replace.
constexpr time_t kLongestCutOffWriteSeconds = 60;

// A file with several names keeps them all only when its own content is rewritten: a new file renamed over one
// name would leave the old content under the others. The whole new content is first written and synced to a
// file of its own beside it, and a record says that the file is being rewritten from it, so that a failure
// while the file is rewritten (or a crash: see finishInterruptedWrites) never leaves it only partly on disk.
// The file keeps its old content until the new one is sure to fit: the room for a longer content is reserved,
// or, where the file system reserves nothing, the longer part is written past the old end first.
void writeInPlace(const std::string& path, const std::string& target, const struct stat& existing,
                  std::string_view data) {
    const std::string tmpl = temporaryStem(target) + "XXXXXX";
    std::vector<char> aside(tmpl.begin(), tmpl.end());
    aside.push_back('\0');
    const int copy = ::mkostemp(aside.data(), O_CLOEXEC);
    if (copy < 0) fail("Could not create a temporary file beside " + path);
    // Held while this process writes: a record whose copy is locked belongs to a write under way.
    (void)::flock(copy, LOCK_EX);
    const std::string record = std::string(aside.data()) + std::string(kInPlaceRecordEnding);
    bool recorded = false;
    const auto dropCopy = [&] {
        const int saved = errno;
        if (recorded) ::unlink(record.c_str());
        ::unlink(aside.data());
        ::close(copy);
        errno = saved;
    };
    const std::span<const std::string_view> whole(&data, 1);
    if (!writeAll(copy, whole) || ::fsync(copy) != 0) {
        dropCopy();
        fail("Could not write " + path);
    }
    try {
        writeFileAtomically(record, inPlaceRecord(data, target, existing), 0600);
        recorded = true;
    } catch (const std::system_error&) {
        dropCopy();
        throw;
    }

    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        dropCopy();
        fail("Could not write " + path);
    }
    const auto closeFile = [&] {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        closeFile();
        dropCopy();
        fail("Could not write " + path);
    }
    if (!S_ISREG(info.st_mode)) {  // swapped meanwhile
        ::close(fd);
        dropCopy();
        throw NotAFile(EINVAL, kindOf(info.st_mode), path);
    }
    const std::size_t size = data.size();
    const std::size_t oldSize = static_cast<std::size_t>(info.st_size);
    bool grown = false;
    if (size > oldSize &&
        ::fallocate(fd, FALLOC_FL_KEEP_SIZE, info.st_size, static_cast<off_t>(size - oldSize)) != 0) {
        // Blocks past the end, reserved without changing the file: a full disk stops here, before the old
        // content is touched. A file system that reserves nothing gets the part past the old end written (and
        // synced) first: where that does not fit, the file is cut back to its old length, its content whole.
        const bool noRoom = errno == ENOSPC || errno == EDQUOT || errno == EFBIG;
        const std::string_view growth = data.substr(oldSize);
        if (noRoom || !writeAll(fd, std::span<const std::string_view>(&growth, 1), info.st_size) ||
            ::fsync(fd) != 0) {
            const int saved = errno;
            if (!noRoom) (void)::ftruncate(fd, info.st_size);
            closeFile();
            errno = saved;
            dropCopy();
            fail("Could not write " + path);
        }
        grown = true;
    }
    const std::string_view overOld = grown ? data.substr(0, oldSize) : data;
    if (!writeAll(fd, std::span<const std::string_view>(&overOld, 1)) ||
        ::ftruncate(fd, static_cast<off_t>(size)) != 0 || ::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        // The writer says where the copy is: the record of a cut-off write goes.
        ::unlink(record.c_str());
        ::close(copy);
        throw ContentKeptAside(saved, aside.data(), path);
    }
    if (::close(fd) != 0) {
        const int saved = errno;
        ::unlink(record.c_str());
        ::close(copy);
        throw ContentKeptAside(saved, aside.data(), path);
    }
    ::unlink(record.c_str());
    ::unlink(aside.data());
    ::close(copy);
    syncFolder(parentPath(target));
}
}  // namespace

NotAFile::NotAFile(int error, std::string kind, const std::string& path)
    : std::system_error(error, std::generic_category(), path + " is " + kind), kind_(std::move(kind)) {}

ContentKeptAside::ContentKeptAside(int error, std::string keptIn, const std::string& path)
    : std::system_error(error, std::generic_category(), "Could not write " + path + "; its new content is in " + keptIn),
      keptIn_(std::move(keptIn)) {}

void replaceFileAtomically(const std::string& path, std::string_view data, unsigned newFileMode) {
    const std::string target = followLinks(path);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    const bool file = exists && S_ISREG(existing.st_mode);
    // Never opened, so a pipe without a reader cannot hold the write up, and never replaced by a file.
    if (exists && !file && !S_ISDIR(existing.st_mode)) throw NotAFile(EINVAL, kindOf(existing.st_mode), path);
    // The folder's permission would let the rename replace it; the file's own says whether the user may.
    if (file && mayNotWrite(target, existing)) fail("Could not replace " + path);
    const std::span<const std::string_view> pieces(&data, 1);
    if (file && existing.st_nlink > 1) {
        writeInPlace(path, target, existing, data);
        return;
    }
    // The permission bits, as a write into the file would keep them (it drops set-user and set-group ids).
    const unsigned mode = exists ? (existing.st_mode & 0777) : (newFileMode & ~currentUmask() & 0777);
    writeReplacing(target, pieces, mode, file ? &existing : nullptr);
}

void writeFileAtomically(const std::string& path, std::string_view data, unsigned mode) {
    writeFileAtomically(path, std::span<const std::string_view>(&data, 1), mode);
}

void writeFileAtomically(const std::string& path, std::span<const std::string_view> pieces, unsigned mode) {
    writeReplacing(path, pieces, mode, nullptr);
}

FileTooLarge::FileTooLarge(std::uint64_t size)
    : std::runtime_error("file of " + std::to_string(size) + " bytes is too large"), size_(size) {}

std::string readFile(const std::string& path) { return readFile(path, std::string::npos - 1); }

namespace {
// Reads the open `fd` to its end and closes it.
std::string readOpened(int fd, const std::string& path, std::size_t maxBytes) {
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
}  // namespace

std::string readFile(const std::string& path, std::size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("Could not open " + path);
    return readOpened(fd, path, maxBytes);
}

std::string readRegularFile(const std::string& path, std::size_t maxBytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ELOOP) throw NotAFile(ELOOP, kLinkLoop, path);
        fail("Could not open " + path);
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) throw NotAFile(EINVAL, kindOf(st.st_mode), path);
    // Without waiting, and checked again once open: the item may have been swapped for a pipe meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) fail("Could not open " + path);
    if (::fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
        ::close(fd);
        throw NotAFile(EINVAL, kindOf(st.st_mode), path);
    }
    return readOpened(fd, path, maxBytes);
}

std::vector<InterruptedWrite> finishInterruptedWrites(const std::string& folder) {
    std::vector<InterruptedWrite> found;
    std::vector<FolderEntry> entries;
    listFolder(folder, entries);
    const std::string prefix = folder == "/" ? std::string() : folder;
    for (const FolderEntry& entry : entries) {
        if (entry.type != EntryType::file || !isHiddenName(entry.name) || !entry.name.ends_with(kInPlaceRecordEnding))
            continue;
        const std::string record = prefix + "/" + entry.name;
        const std::string copy = record.substr(0, record.size() - kInPlaceRecordEnding.size());
        std::string text;
        try {
            text = readFile(record, 64 * 1024);
        } catch (const std::exception&) {
            continue;
        }
        // Its lines: the heading, the size, the digest, the identity; the name is all that follows.
        std::vector<std::string> lines;
        std::size_t at = 0;
        for (std::size_t end; lines.size() < 4 && (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        if (lines.size() < 4 || lines[0] + "\n" != kInPlaceHeading) continue;
        const std::string &size = lines[1], &digest = lines[2], &identity = lines[3];
        const std::string name = text.substr(at);
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") continue;

        // The writer holds its copy locked while it runs: a write under way is not interrupted.
        const int lock = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (lock < 0) {
            if (errno == ENOENT) ::unlink(record.c_str());  // nothing kept: nothing to finish
            continue;
        }
        if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            ::close(lock);
            continue;
        }
        InterruptedWrite write{prefix + "/" + name, copy, false};
        std::string content;
        bool whole = false;
        try {
            content = readRegularFile(copy);
            whole = std::to_string(content.size()) == size && sha256Hex(content) == digest;
        } catch (const std::exception&) {
        }
        struct stat target {}, written {};
        // Only a whole copy is written over the file, and only over the file that was being written, as the cut
        // left it: one that is gone, is another file or was written since is not touched, and the copy stays for
        // the user.
        if (whole && ::lstat(write.file.c_str(), &target) == 0 && S_ISREG(target.st_mode) &&
            fileIdentity(target) == identity && ::stat(record.c_str(), &written) == 0 &&
            target.st_mtime <= written.st_mtime + kLongestCutOffWriteSeconds) {
            try {
                replaceFileAtomically(write.file, content);
                write.restored = true;
                ::unlink(copy.c_str());
            } catch (const std::system_error&) {
                // Left as found, to be finished another time.
                ::close(lock);
                found.push_back(std::move(write));
                continue;
            }
        }
        ::unlink(record.c_str());
        ::close(lock);
        found.push_back(std::move(write));
    }
    return found;
}

}  // namespace ombrel::sys
