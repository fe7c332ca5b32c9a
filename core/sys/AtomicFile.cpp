#include "core/sys/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "core/sys/FolderWalker.h"
#include "core/sys/OwnTemporary.h"
#include "core/sys/PathUtil.h"
#include "core/sys/Sha256.h"

namespace ombrel::sys {

namespace {
[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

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

// Writes `data` at `offset`, which it moves past what was written.
bool writeAt(int fd, std::string_view data, off_t& offset) {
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
    return true;
}

// Writes every piece from `offset` on.
bool writeAll(int fd, std::span<const std::string_view> pieces, off_t offset = 0) {
    return std::all_of(pieces.begin(), pieces.end(), [&](std::string_view data) { return writeAt(fd, data, offset); });
}

// Writes every piece `content` gives.
bool writeAll(int fd, const ContentPieces& content) {
    off_t offset = 0;
    for (std::string_view data = content(); !data.empty(); data = content()) {
        if (!writeAt(fd, data, offset)) return false;
    }
    return true;
}

// The pieces one after the other.
ContentPieces piecesOf(std::span<const std::string_view> pieces) {
    return [pieces, next = std::size_t(0)]() mutable -> std::string_view {
        while (next < pieces.size()) {
            if (!pieces[next].empty()) return pieces[next++];
            ++next;
        }
        return {};
    };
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

// The whole content of a regular file, or none.
std::optional<std::string> contentOf(const std::string& path) {
    try {
        return readRegularFile(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What fileSystemOf answers for a file open as `fd`, or none when it cannot be told.
std::optional<std::uint64_t> fileSystemOfOpen(int fd) {
    struct statfs system {};
    if (::fstatfs(fd, &system) == 0) {
        std::uint64_t id = 0;
        static_assert(sizeof system.f_fsid == sizeof id);
        std::memcpy(&id, &system.f_fsid, sizeof id);
        if (id != 0) return id;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_dev);
}

// Throws OnAnotherFileSystem when the temporary open as `fd` is not on the file system `checks` expects: the
// folder it was made in is not the one the file was read from (a disk unmounted from its mount point leaves the
// bare folder below). The temporary is where the rename puts the new content, so no other check comes between.
void checkFileSystem(int fd, const ReplaceChecks& checks, const std::string& path) {
    if (!checks.fileSystem) return;
    const std::optional<std::uint64_t> here = fileSystemOfOpen(fd);
    if (!here) fail("Could not write " + path);
    if (*here != *checks.fileSystem)
        throw OnAnotherFileSystem(EXDEV, std::generic_category(),
                                  "Could not write " + path + ": its folder is on another file system");
}

// Writes `content` to a temporary beside `path` and renames it over `path`, as `checks` allow: false, with
// nothing changed, when their goAhead stops it.
bool writeReplacing(const std::string& path, const ContentPieces& content, unsigned mode,
                    const struct stat* original, const ReplaceChecks& checks = {}) {
    // Named with the writer's mark only once whole and synced, where the file system allows, and locked until it
    // is renamed: a leftover is known for this writer's own, and a living write is never taken for one.
    OwnTemporary temporary(path, OwnTemporary::Made::unnamedFirst, path);
    const int fd = temporary.descriptor();
    checkFileSystem(fd, checks, path);
    if (!writeAll(fd, content)) fail("Could not write " + path);
    // The owner first: a change of owner by a user other than root clears mode bits.
    if (original) keepOwner(fd, *original);
    if (::fchmod(fd, mode) != 0) fail("Could not write " + path);
    // After the mode: an access list sets the group's permission bits as they were.
    if (original) keepAttributes(path, fd);
    if (::fsync(fd) != 0) fail("Could not write " + path);
    temporary.giveName(path);
    if (checks.goAhead && !checks.goAhead()) return false;
    temporary.renameOver(path, path);
    // The new name is on disk only once the folder is: a power cut could otherwise bring back the old file, or
    // none.
    syncFolder(parentPath(path));
    return true;
}

// A write in place is announced beside the file by a record named after its copy with this ending: the copy
// is whole and synced before the record exists, and the record goes away once the file holds the copy's
// content (or the writer, still alive, has said where the copy is). A record found later means the writer was
// cut off while the file may hold part of each content. The record holds a heading, the copy's size and
// SHA-256, a line with the file's device and inode, the time the record was made and what the file held
// before it was touched (see OldContent), and then the file's name, whatever bytes it has. A reader that
// expects the device and inode alone on that line takes the file for another one and leaves the copy alone.
constexpr std::string_view kInPlaceRecordEnding = ".in-place";
constexpr std::string_view kInPlaceHeading = "unfinished in-place write\n";

std::string fileIdentity(const struct stat& info) {
    return std::to_string(info.st_dev) + " " + std::to_string(info.st_ino);
}

// The file is rewritten from its start, in the pages the system writes: a writer cut off leaves the copy's
// start over the old content's rest, at a page boundary, at the copy's end, or past the old end.
constexpr std::size_t kPage = 4096;
constexpr std::size_t kPageDigestBytes = 16;

// What a file held before an in-place write touched it, enough to tell later whether the file is still what
// the cut-off write left: its size and SHA-256, the SHA-256 of its bytes past the new content's end ("-" when
// the new content is not shorter) and the start of the SHA-256 of each of its pages.
struct OldContent {
    std::size_t size = 0;
    std::string digest;
    std::string tailDigest;
    std::string pageDigests;  // kPageDigestBytes of each page's digest, in hexadecimal, one after the other

    OldContent(std::string_view text, std::size_t newSize) : size(text.size()), digest(sha256Hex(text)) {
        tailDigest = newSize < size ? sha256Hex(text.substr(newSize)) : "-";
        for (std::size_t at = 0; at < size; at += kPage)
            pageDigests += sha256HexPrefix(text.substr(at, kPage), kPageDigestBytes);
    }
    OldContent() = default;

    // The first page boundary from which `text` holds this content's pages, each where it was, to this
    // content's end (the end's page boundary when even the last page differs); none when `text` is shorter.
    std::optional<std::size_t> keptFrom(std::string_view text) const {
        constexpr std::size_t width = 2 * kPageDigestBytes;
        const std::size_t pages = (size + kPage - 1) / kPage;
        if (text.size() < size || pageDigests.size() != pages * width) return std::nullopt;
        std::size_t page = pages;
        for (; page > 0; --page) {
            const std::size_t at = (page - 1) * kPage;
            if (sha256HexPrefix(text.substr(at, std::min(kPage, size - at)), kPageDigestBytes) !=
                std::string_view(pageDigests).substr((page - 1) * width, width))
                break;
        }
        return page * kPage;
    }

    // Whether `text` holds this content's pages from the page at `from` on.
    bool pagesFrom(std::string_view text, std::size_t from) const {
        const std::optional<std::size_t> kept = keptFrom(text);
        return kept && *kept <= from / kPage * kPage;
    }
};

// The time the record is made, in nanoseconds since the epoch: of several records for one file, the latest
// is the write that came last.
std::int64_t nowNanoseconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::string inPlaceRecord(std::string_view copyContent, const std::string& target, const struct stat& info,
                          const std::optional<OldContent>& old) {
    std::string line = fileIdentity(info) + " " + std::to_string(nowNanoseconds());
    if (old) {
        line += " " + std::to_string(old->size) + " " + old->digest + " " + old->tailDigest + " " +
                (old->pageDigests.empty() ? "-" : old->pageDigests);
    }
    return std::string(kInPlaceHeading) + std::to_string(copyContent.size()) + "\n" + sha256Hex(copyContent) +
           "\n" + line + "\n" + lastPathComponent(target);
}

// Whether `note` is what an in-place write of `copy` over `old` leaves when it is cut off at any point: the
// old content; the copy's start up to a page boundary over the old content's rest; the whole copy over the
// rest of a longer old content, before the cut to length; where room could not be reserved, the copy's part
// past the old end written (partly or whole) after the old content, then its start over the old content; or
// the copy.
bool leftByCutOffWrite(std::string_view note, std::string_view copy, const OldContent& old) {
    if (note == copy) return true;
    const std::size_t oldSize = old.size, newSize = copy.size();
    const std::size_t common = static_cast<std::size_t>(
        std::mismatch(note.begin(), note.begin() + std::min(note.size(), newSize), copy.begin()).first -
        note.begin());
    // The copy's start written up to the page boundary at or before where the two part.
    const std::size_t boundary = std::min(common, oldSize) / kPage * kPage;
    const bool endsAtPage = note.size() % kPage == 0 || note.size() == newSize;
    if (note.size() == oldSize) {
        if (sha256Hex(note) == old.digest || old.pagesFrom(note, boundary)) return true;
        // The whole copy written, not yet cut to the new length.
        return newSize < oldSize && common == newSize && sha256Hex(note.substr(newSize)) == old.tailDigest;
    }
    if (note.size() < oldSize || note.size() > newSize || !endsAtPage) return false;
    // Longer than the old content: the copy written past the old end, from its start in one go ...
    if (common == note.size()) return true;
    // ... or the part past the old end written first, after the old content or the copy's start over it.
    if (note.substr(oldSize) != copy.substr(oldSize, note.size() - oldSize)) return false;
    return old.pagesFrom(note, 0) || (note.size() == newSize && old.pagesFrom(note, boundary));
}

// Whether `note`, found where a cut-off write of a content of `newSize` bytes and SHA-256 `newDigest` over
// `old` stopped, holds part of each: neither content, but the old one's pages from a page boundary the new
// one reached on, or past the new content's end before the cut to length. Told by the record alone, for a
// note whose copy cannot be written over it.
bool holdsPartOfEach(std::string_view note, std::size_t newSize, std::string_view newDigest,
                     const OldContent& old) {
    if (note.size() < old.size || note.size() > std::max(old.size, newSize)) return false;
    const std::string digest = sha256Hex(note);
    if (digest == old.digest || digest == newDigest) return false;
    if (note.size() == old.size && newSize < old.size && sha256Hex(note.substr(newSize)) == old.tailDigest)
        return true;
    const std::optional<std::size_t> kept = old.keptFrom(note);
    return kept && *kept < old.size && *kept <= newSize;
}

// A file's whole content read through `fd` from its start; false when it cannot be read.
bool readAllAt(int fd, std::string& out) {
    out.clear();
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
}

// A file written after an unfinished write of it was cut off is newer than the record by more than the write
// itself took: it holds someone's later text, which the copy must not replace.
constexpr time_t kLongestCutOffWriteSeconds = 60;

// A file with several names keeps them all only when its own content is rewritten: a new file renamed over
// one name would leave the old content under the others. The whole new content is first written and synced to
// a file of its own beside it, and a record says that the file is being rewritten from it and what the file
// held before, so that a failure while the file is rewritten (or a crash: see finishRecordedWrites) never
// leaves it only partly on disk. The file keeps its old content until the new one is sure to fit: the room
// for a longer content is reserved, or, where the file system reserves nothing, the longer part is written
// past the old end first. With `expected`, the file is written only while it holds that, as read through the
// descriptor the write goes through: false, with nothing written, when it holds anything else.
bool writeInPlace(const std::string& path, const std::string& target, std::string_view data,
                  const ReplaceChecks& checks = {}, const std::string* expected = nullptr) {
    // Held locked while this process writes: a record whose copy is locked belongs to a write under way. Removed
    // on every way out but one, where the writer says that the new content is kept in it.
    OwnTemporary copy(target, OwnTemporary::Made::named, path);
    checkFileSystem(copy.descriptor(), checks, path);
    const std::string record = copy.path() + std::string(kInPlaceRecordEnding);
    bool recorded = false;
    const auto dropRecord = [&] {
        const int saved = errno;
        if (recorded) ::unlink(record.c_str());
        errno = saved;
    };
    const std::span<const std::string_view> whole(&data, 1);
    if (!writeAll(copy.descriptor(), whole) || ::fsync(copy.descriptor()) != 0) fail("Could not write " + path);

    // Opened before the record is made, so that the record says what this very file held. A file the user may
    // write but not read is written all the same; its record cannot say it, so a cut-off write of it is never
    // finished over it.
    bool readable = true;
    int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == EACCES) {
        readable = false;
        fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    }
    if (fd < 0) fail("Could not write " + path);
    const auto closeFile = [&] {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        closeFile();
        fail("Could not write " + path);
    }
    if (!S_ISREG(info.st_mode)) {  // swapped meanwhile
        ::close(fd);
        throw NotAFile(EINVAL, kindOf(info.st_mode), path);
    }
    std::string before;
    const bool read = readable && readAllAt(fd, before);
    if (expected && (!read || before != *expected)) {
        ::close(fd);
        return false;
    }
    std::optional<OldContent> old;
    if (read) old.emplace(before, data.size());
    try {
        writeFileAtomically(record, inPlaceRecord(data, target, info, old), 0600);
        recorded = true;
    } catch (const std::system_error&) {
        closeFile();
        throw;
    }
    if (checks.goAhead) {
        bool goOn = false;
        try {
            goOn = checks.goAhead();
        } catch (...) {
            closeFile();
            dropRecord();
            throw;
        }
        if (!goOn) {
            ::close(fd);
            dropRecord();
            return false;
        }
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
            dropRecord();
            fail("Could not write " + path);
        }
        grown = true;
    }
    const std::string_view overOld = grown ? data.substr(0, oldSize) : data;
    bool written = writeAll(fd, std::span<const std::string_view>(&overOld, 1)) &&
                   ::ftruncate(fd, static_cast<off_t>(size)) == 0 && ::fsync(fd) == 0;
    int failure = written ? 0 : errno;
    if (::close(fd) != 0 && written) {
        written = false;
        failure = errno;
    }
    // The record goes either way: the file holds the copy's content, or the writer says where the copy is.
    dropRecord();
    if (!written) {
        const std::string keptIn = copy.path();
        copy.leave();
        throw ContentKeptAside(failure, keptIn, path);
    }
    copy.remove();
    syncFolder(parentPath(target));
    return true;
}
}  // namespace

NotAFile::NotAFile(int error, std::string kind, const std::string& path)
    : std::system_error(error, std::generic_category(), path + " is " + kind), kind_(std::move(kind)) {}

ContentKeptAside::ContentKeptAside(int error, std::string keptIn, const std::string& path)
    : std::system_error(error, std::generic_category(), "Could not write " + path + "; its new content is in " + keptIn),
      keptIn_(std::move(keptIn)) {}

namespace {
// What stands where replaceFileAtomically writes, and how it is written.
struct Replaced {
    std::string target;  // links followed
    struct stat existing {};
    bool exists = false;
    bool file = false;

    // A file with several names is written in place.
    bool inPlace() const { return file && existing.st_nlink > 1; }
    // The permission bits, as a write into the file would keep them (it drops set-user and set-group ids).
    unsigned mode(unsigned newFileMode) const {
        return exists ? (existing.st_mode & 0777) : (newFileMode & ~currentUmask() & 0777);
    }
    const struct stat* original() const { return file ? &existing : nullptr; }
};

Replaced replaced(const std::string& path) {
    Replaced found;
    found.target = followLinks(path);
    found.exists = ::stat(found.target.c_str(), &found.existing) == 0;
    found.file = found.exists && S_ISREG(found.existing.st_mode);
    // Never opened, so a pipe without a reader cannot hold the write up, and never replaced by a file.
    if (found.exists && !found.file && !S_ISDIR(found.existing.st_mode))
        throw NotAFile(EINVAL, kindOf(found.existing.st_mode), path);
    // The folder's permission would let the rename replace it; the file's own says whether the user may.
    if (found.file && mayNotWrite(found.target, found.existing)) fail("Could not replace " + path);
    return found;
}

// replaceFileAtomically, with `expected`: only while the file still holds it, checked as close to the write
// as each way of writing allows; false, with nothing written, when it holds anything else.
bool replaceFile(const std::string& path, std::string_view data, unsigned newFileMode,
                 const std::string* expected) {
    const Replaced at = replaced(path);
    if (at.inPlace()) return writeInPlace(path, at.target, data, {}, expected);
    ReplaceChecks checks;
    if (expected) checks.goAhead = [&] { return contentOf(at.target) == *expected; };
    return writeReplacing(at.target, piecesOf(std::span<const std::string_view>(&data, 1)), at.mode(newFileMode),
                          at.original(), checks);
}
}  // namespace

void replaceFileAtomically(const std::string& path, std::string_view data, unsigned newFileMode) {
    (void)replaceFile(path, data, newFileMode, nullptr);
}

void replaceFileAtomically(const std::string& path, const ContentPieces& content, unsigned newFileMode) {
    (void)replaceFileAtomically(path, content, ReplaceChecks{}, newFileMode);
}

bool replaceFileAtomically(const std::string& path, const ContentPieces& content, const ReplaceChecks& checks,
                           unsigned newFileMode) {
    const Replaced at = replaced(path);
    if (at.inPlace()) {
        // Its copy and its record need the whole content at hand.
        std::string whole;
        for (std::string_view piece = content(); !piece.empty(); piece = content()) whole += piece;
        return writeInPlace(path, at.target, whole, checks);
    }
    return writeReplacing(at.target, content, at.mode(newFileMode), at.original(), checks);
}

std::optional<std::uint64_t> fileSystemOf(const std::string& path) {
    try {
        const std::string target = followLinks(path);
        // A file not there yet is written in its folder.
        for (const std::string& at : {target, parentPath(target)}) {
            const int fd = ::open(at.c_str(), O_PATH | O_CLOEXEC);
            if (fd < 0) continue;
            const std::optional<std::uint64_t> id = fileSystemOfOpen(fd);
            ::close(fd);
            return id;
        }
    } catch (const std::system_error&) {
    }
    return std::nullopt;
}

void writeFileAtomically(const std::string& path, std::string_view data, unsigned mode) {
    writeFileAtomically(path, std::span<const std::string_view>(&data, 1), mode);
}

void writeFileAtomically(const std::string& path, std::span<const std::string_view> pieces, unsigned mode) {
    writeReplacing(path, piecesOf(pieces), mode, nullptr);
}

FileTooLarge::FileTooLarge(std::uint64_t size)
    : std::runtime_error("file of " + std::to_string(size) + " bytes is too large"), size_(size) {}

std::string readFile(const std::string& path) { return readFile(path, std::string::npos - 1); }

namespace {
// Closes a file opened for reading once the reading ends, also when it ends by an exception.
struct ClosedAtEnd {
    int fd;
    ~ClosedAtEnd() { ::close(fd); }
};

// Reads the open `fd` a piece at a time, each piece given to `take`: true at its end, false once `take` says
// so.
bool readPieces(int fd, const std::string& path, const std::function<bool(std::string_view)>& take) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Could not read " + path);
        }
        if (n == 0) return true;
        if (!take(std::string_view(buf, static_cast<std::size_t>(n)))) return false;
    }
}

// Reads the open `fd` to its end and closes it.
std::string readOpened(int fd, const std::string& path, std::size_t maxBytes) {
    const ClosedAtEnd closing{fd};
    std::string out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (size > maxBytes) throw FileTooLarge(size);
        out.reserve(static_cast<std::size_t>(size));
    }
    readPieces(fd, path, [&](std::string_view piece) {
        out.append(piece);
        if (out.size() > maxBytes) throw FileTooLarge(out.size());  // it grew while read
        return true;
    });
    return out;
}
}  // namespace

std::string readFile(const std::string& path, std::size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("Could not open " + path);
    return readOpened(fd, path, maxBytes);
}

namespace {
// The regular file at `path` open for reading, as readRegularFile asks.
int openRegularFile(const std::string& path) {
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
    return fd;
}
}  // namespace

std::string readRegularFile(const std::string& path, std::size_t maxBytes) {
    return readOpened(openRegularFile(path), path, maxBytes);
}

bool readRegularFileInPieces(const std::string& path, const std::function<bool(std::string_view)>& take) {
    const ClosedAtEnd closing{openRegularFile(path)};
    return readPieces(closing.fd, path, take);
}

namespace {
// A record of an in-place write found in a folder, with its copy held locked while it is dealt with.
struct InPlaceRecord {
    std::string path, copy, file;  // the record, the copy and the file it rewrote
    std::string copySize, copyDigest, identity;
    std::int64_t madeAt = 0;        // nanoseconds since the epoch
    std::optional<OldContent> old;  // none in a record that cannot say what the file held (an older one)
    int lock = -1;
    bool busy = false;      // its write is under way, or its copy cannot be read: left alone
    bool copyGone = false;  // someone removed the copy: the new content is nowhere
    bool marked = true;     // named with the writer's mark; else its version's before the mark
};

// Splits `text` at the spaces.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::optional<InPlaceRecord> readInPlaceRecord(const std::string& prefix, const std::string& entryName) {
    InPlaceRecord record;
    record.path = prefix + "/" + entryName;
    record.copy = record.path.substr(0, record.path.size() - kInPlaceRecordEnding.size());
    std::string text;
    struct stat made {};
    try {
        text = readFile(record.path, 64 * 1024 * 1024);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (::stat(record.path.c_str(), &made) != 0) return std::nullopt;
    // Its lines: the heading, the size, the digest, the identity and what follows it; the name is all the
    // rest.
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; lines.size() < 4 && (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    if (lines.size() < 4 || lines[0] + "\n" != kInPlaceHeading) return std::nullopt;
    const std::string name = text.substr(at);
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return std::nullopt;
    record.file = prefix + "/" + name;
    // The copy is named after the file it rewrote, as this writer names its temporaries (or as its version
    // before the mark did).
    const std::string_view copyName =
        std::string_view(entryName).substr(0, entryName.size() - kInPlaceRecordEnding.size());
    const std::optional<OwnTemporaryName> own = ownTemporaryName(copyName);
    const std::optional<std::string_view> unmarked = unmarkedCopyStem(copyName);
    if (own ? !own->mayBelongTo(name) : !unmarked || *unmarked != temporaryStemName(name)) return std::nullopt;
    record.marked = own.has_value();
    record.copySize = lines[1];
    record.copyDigest = lines[2];
    const std::vector<std::string_view> fields = words(lines[3]);
    if (fields.size() != 2 && fields.size() != 3 && fields.size() != 7) return std::nullopt;
    record.identity = std::string(fields[0]) + " " + std::string(fields[1]);
    // A record without its own time (an older writer's) counts from when it was written.
    record.madeAt = static_cast<std::int64_t>(made.st_mtim.tv_sec) * 1000000000 + made.st_mtim.tv_nsec;
    try {
        if (fields.size() >= 3) record.madeAt = std::stoll(std::string(fields[2]));
        if (fields.size() == 7) {
            OldContent old;
            old.size = static_cast<std::size_t>(std::stoull(std::string(fields[3])));
            old.digest = fields[4];
            old.tailDigest = fields[5];
            old.pageDigests = fields[6] == "-" ? std::string() : std::string(fields[6]);
            record.old = std::move(old);
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return record;
}

// The content of a temporary held open (and locked) as `fd`, or none.
std::optional<std::string> contentThrough(int fd) {
    std::string text;
    if (!readAllAt(fd, text)) return std::nullopt;
    return text;
}

// Opens a temporary and takes its lock without waiting: -1 when it is gone, cannot be opened or a living
// process holds it (then `busy`).
int lockTemporary(const std::string& path, bool& busy) {
    busy = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        busy = true;
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads `size` bytes at `at` of the file open as `fd` into `out`; false when it has fewer or cannot be read.
bool readExactlyAt(int fd, char* out, std::size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        size -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

// Whether the regular file at `path` holds just `size` bytes that `matches` takes, piece after piece with the
// offset of each: one of another size is not read, and a long one is never held whole.
bool holdsJust(const std::string& path, std::uint64_t size,
               const std::function<bool(std::string_view, std::uint64_t)>& matches) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != size)
        return false;
    std::uint64_t at = 0;
    try {
        return readRegularFileInPieces(path,
                                       [&](std::string_view piece) {
                                           if (at + piece.size() > size || !matches(piece, at)) return false;
                                           at += piece.size();
                                           return true;
                                       }) &&
               at == size;
    } catch (const std::exception&) {
        return false;
    }
}

// Whether the regular file at `path` holds just `text`.
bool holdsJust(const std::string& path, std::string_view text) {
    return holdsJust(path, text.size(), [&](std::string_view piece, std::uint64_t at) {
        return text.substr(static_cast<std::size_t>(at), piece.size()) == piece;
    });
}

// Whether the regular file at `path` holds just what the file open as `fd`, of `size` bytes, holds: the two read
// side by side, a piece at a time.
bool holdsJustWhatHolds(const std::string& path, int fd, std::uint64_t size) {
    std::string ours;
    return holdsJust(path, size, [&](std::string_view piece, std::uint64_t at) {
        ours.resize(piece.size());
        return readExactlyAt(fd, ours.data(), piece.size(), static_cast<off_t>(at)) && ours == piece;
    });
}

// Opens a leftover of the writer's and takes its lock without waiting: -1 when it is gone, cannot be opened, or a
// living process holds it or, for one made named, may be between making and locking it.
int lockLeftover(const std::string& folder, const std::string& path, const OwnTemporaryName& name) {
    bool busy = false;
    if (name.ending == OwnTemporaryName::Ending::linked) return lockTemporary(path, busy);  // named once locked
    const FolderHold alone(folder, FolderHold::Mode::alone);
    return alone.held() ? lockTemporary(path, busy) : -1;
}

// Whether the file a record names is still the one it rewrote: the same file system and inode.
bool namesItsFile(const InPlaceRecord& record) {
    struct stat target {};
    return ::lstat(record.file.c_str(), &target) == 0 && S_ISREG(target.st_mode) &&
           fileIdentity(target) == record.identity;
}

// Whether the copy of a record, held as `record.lock`, is whole: its size and digest as the record says.
bool copyIsWhole(const InPlaceRecord& record) {
    const std::optional<std::string> content = contentThrough(record.lock);
    return content && std::to_string(content->size()) == record.copySize && sha256Hex(*content) == record.copyDigest;
}

// Whether the temporary held open as `fd` begins as a record does: one whose writer was cut off before it
// named it.
bool holdsARecord(int fd) {
    std::string start(kInPlaceHeading.size(), '\0');
    return ::pread(fd, start.data(), start.size(), 0) == static_cast<ssize_t>(start.size()) &&
           start == kInPlaceHeading;
}

// What `keep` answers for a text, or none where there is no `keep`.
std::optional<std::string> keepWith(const KeepText& keep, const std::string& file, std::string_view text) {
    return keep ? keep(file, text) : std::nullopt;
}
}  // namespace

std::vector<InterruptedWrite> finishRecordedWrites(const std::string& folder, const KeepText& keep) {
    std::vector<InterruptedWrite> found;
    std::vector<FolderEntry> entries;
    listFolder(folder, entries);
    const std::string prefix = folder == "/" ? std::string() : folder;

    std::vector<InPlaceRecord> records;
    for (const FolderEntry& entry : entries) {
        // Only a record named after a copy of this writer's naming is read (or of its version's before the mark).
        if (entry.type != EntryType::file || !entry.name.ends_with(kInPlaceRecordEnding)) continue;
        const std::string_view copyName =
            std::string_view(entry.name).substr(0, entry.name.size() - kInPlaceRecordEnding.size());
        if (!ownTemporaryName(copyName) && !unmarkedCopyStem(copyName)) continue;
        std::optional<InPlaceRecord> record = readInPlaceRecord(prefix, entry.name);
        // One of the version before the mark is that version's cut-off write of this very file only when the file
        // is the one it names and its copy is whole: else nothing of it is touched (nor, for another file, opened).
        if (!record || (!record->marked && !namesItsFile(*record))) continue;
        record->lock = lockTemporary(record->copy, record->busy);
        if (!record->marked && (record->lock < 0 || !copyIsWhole(*record))) {
            if (record->lock >= 0) ::close(record->lock);
            continue;
        }
        if (record->lock < 0 && !record->busy) {
            if (errno == ENOENT)
                record->copyGone = true;
            else
                record->busy = true;  // cannot be read now: left for another time
        }
        records.push_back(std::move(*record));
    }
    const auto release = [](InPlaceRecord& record) {
        if (record.lock >= 0) ::close(record.lock);
        record.lock = -1;
    };
    // The record and its copy go: the copy's content is in the file, or kept elsewhere.
    const auto drop = [&](InPlaceRecord& record) {
        ::unlink(record.path.c_str());
        ::unlink(record.copy.c_str());
        release(record);
    };
    // A copy that is not written over its file: gone when the file holds its content already, else kept
    // where `keep` puts it (and named), or, when that fails, left beside the file and named.
    const auto setAside = [&](InPlaceRecord& record, const std::optional<std::string>& content, bool mixed) {
        InterruptedWrite write{record.file, record.copy, false, {}, {}, mixed};
        if (content) {
            if (holdsJust(record.file, *content)) {
                drop(record);
                return;
            }
            if (std::optional<std::string> place = keepWith(keep, record.file, *content)) {
                write.keptAs = std::move(*place);
                drop(record);
                found.push_back(std::move(write));
                return;
            }
        }
        release(record);
        found.push_back(std::move(write));
    };

    // The records of one file, the latest first: only the write that came last is finished.
    std::map<std::string, std::vector<InPlaceRecord*>> byFile;
    for (InPlaceRecord& record : records) byFile[record.identity].push_back(&record);
    for (auto& [identity, writes] : byFile) {
        // A write under way (or a copy that cannot be read now) leaves the file's records for another time.
        if (std::any_of(writes.begin(), writes.end(), [](const InPlaceRecord* r) { return r->busy; })) {
            for (InPlaceRecord* r : writes) release(*r);
            continue;
        }
        std::sort(writes.begin(), writes.end(),
                  [](const InPlaceRecord* a, const InPlaceRecord* b) { return a->madeAt > b->madeAt; });
        InPlaceRecord& latest = *writes.front();
        const bool alone = writes.size() == 1 || writes[1]->madeAt != latest.madeAt;
        // The file as the cut left it, when it is the one that was being written: the same file, not written
        // a minute or more after the cut. Anything else is someone's later text, which stays.
        struct stat target {};
        struct stat made {};
        std::optional<std::string> now;
        if (alone && latest.old && ::lstat(latest.file.c_str(), &target) == 0 && S_ISREG(target.st_mode) &&
            fileIdentity(target) == latest.identity && ::stat(latest.path.c_str(), &made) == 0 &&
            target.st_mtime <= made.st_mtime + kLongestCutOffWriteSeconds)
            now = contentOf(latest.file);
        // Whether the record tells that it holds part of each content: the user hears of that when it stays.
        std::size_t newSize = 0;
        const bool sized =
            std::from_chars(latest.copySize.data(), latest.copySize.data() + latest.copySize.size(), newSize)
                .ec == std::errc();
        const bool mixed = now && sized && holdsPartOfEach(*now, newSize, latest.copyDigest, *latest.old);
        const std::optional<std::string> content =
            latest.copyGone ? std::nullopt : contentThrough(latest.lock);
        const bool whole = content && std::to_string(content->size()) == latest.copySize &&
                           sha256Hex(*content) == latest.copyDigest;
        // Written over the file only when the copy is whole and the file holds the old content, the copy or a
        // mix of the two that only the cut write leaves.
        bool finished = false;
        bool writtenMeanwhile = false;
        if (latest.copyGone) {
            // Nothing to finish it with: the record goes, and a file left holding part of each is told.
            ::unlink(latest.path.c_str());
            if (mixed) found.push_back({latest.file, {}, false, {}, {}, true});
            finished = true;
        } else if (whole && now && *now == *content) {
            drop(latest);  // the write got as far as the file
            found.push_back({latest.file, latest.copy, true, {}, {}});
            finished = true;
        } else if (whole && now && leftByCutOffWrite(*now, *content, *latest.old)) {
            // What the cut left is kept first, so that the user can still get at it; the copy is written only
            // over just that, so that what another program writes meanwhile stays.
            if (std::optional<std::string> place = keepWith(keep, latest.file, *now)) {
                try {
                    if (replaceFile(latest.file, *content, 0666, &*now)) {
                        drop(latest);
                        found.push_back({latest.file, latest.copy, true, {}, std::move(*place)});
                        finished = true;
                    } else {
                        writtenMeanwhile = true;
                    }
                } catch (const std::system_error&) {
                }
            }
            if (!finished && !writtenMeanwhile) {
                // Left as found, to be finished another time.
                release(latest);
                found.push_back({latest.file, latest.copy, false, {}, {}, mixed});
                finished = true;
            }
        }
        if (!finished) setAside(latest, content, mixed && !writtenMeanwhile);
        for (auto it = writes.begin() + 1; it != writes.end(); ++it) {
            if ((*it)->copyGone)
                ::unlink((*it)->path.c_str());
            else
                setAside(**it, contentThrough((*it)->lock), false);
        }
    }
    return found;
}

std::vector<InterruptedWrite> clearOwnLeftovers(const std::string& folder, const KeepText& keep) {
    std::vector<InterruptedWrite> found;
    std::vector<FolderEntry> entries;
    listFolder(folder, entries);
    const std::string prefix = folder == "/" ? std::string() : folder;
    std::set<std::string> names;                             // the folder's files
    std::map<std::string, std::vector<std::string>> byStem;  // the names of the files each stem may be of
    for (const FolderEntry& entry : entries) {
        if (entry.type != EntryType::file) continue;
        names.insert(entry.name);
        if (!ownTemporaryName(entry.name)) byStem[temporaryStemName(entry.name)].push_back(entry.name);
    }
    for (const FolderEntry& entry : entries) {
        const std::optional<OwnTemporaryName> own = ownTemporaryName(entry.name);
        if (entry.type != EntryType::file || !own) continue;
        // A copy whose record can be read is the record's to finish; one beside a record that cannot be is a
        // leftover like any other, and the record goes with it.
        const std::string recordName = entry.name + std::string(kInPlaceRecordEnding);
        const bool recorded = names.contains(recordName);
        if (recorded && readInPlaceRecord(prefix, recordName)) continue;
        const std::string path = prefix + "/" + entry.name;
        const int fd = lockLeftover(folder, path, *own);
        if (fd < 0) continue;
        const ClosedAtEnd closing{fd};
        // One file of this user's, and one of mkostemp's only while no one else may read it.
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != ::geteuid() ||
            (own->ending == OwnTemporaryName::Ending::random && (info.st_mode & 077) != 0))
            continue;
        const auto remove = [&] {
            ::unlink(path.c_str());
            if (recorded) ::unlink((prefix + "/" + recordName).c_str());
        };
        // Empty (cut off before anything was written into it), or a record that never came to be.
        if (info.st_size == 0 || holdsARecord(fd)) {
            remove();
            continue;
        }
        std::vector<std::string> files;  // those it may belong to
        if (const auto stem = byStem.find(std::string(own->stem)); stem != byStem.end()) {
            for (const std::string& name : stem->second)
                if (own->mayBelongTo(name)) files.push_back(prefix + "/" + name);
        }
        if (files.empty()) continue;  // beside no file it could belong to
        std::sort(files.begin(), files.end());
        // The file holds just what it holds: the write got that far, or the same text was saved since. A file
        // that only begins with it keeps the rest of another text, and the leftover is kept.
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (std::any_of(files.begin(), files.end(),
                        [&](const std::string& file) { return holdsJustWhatHolds(file, fd, size); })) {
            remove();
            continue;
        }
        const std::optional<std::string> content = contentThrough(fd);
        if (!content) continue;
        // Named after its file; where its name does not say which of several, after itself, naming them all.
        InterruptedWrite write{files.size() == 1 ? files.front() : path, path, false, {}, {}};
        if (files.size() > 1) write.oneOf = files;
        if (std::optional<std::string> place = keepWith(keep, write.file, *content)) {
            write.keptAs = std::move(*place);
            remove();
        }
        found.push_back(std::move(write));
    }
    return found;
}

std::vector<InterruptedWrite> finishInterruptedWrites(const std::string& folder, const KeepText& keep) {
    std::vector<InterruptedWrite> found = finishRecordedWrites(folder, keep);
    for (InterruptedWrite& write : clearOwnLeftovers(folder, keep)) found.push_back(std::move(write));
    return found;
}

}  // namespace ombrel::sys
