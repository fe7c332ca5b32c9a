#include "core/sys/OwnTemporary.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "core/sys/AtomicFile.h"
#include "core/sys/FolderWalker.h"
#include "core/sys/PathUtil.h"
#include "core/sys/Sha256.h"

namespace ombrel::sys {

namespace {
[[noreturn]] void failFromErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The names begin with this much of the file's name (cut between characters).
constexpr std::size_t kNameKept = 32;

// What every name carries after the start of its file's name, and no other program writes: a file whose name does
// not carry it (another program's temporary of the same shape, such as rsync's ".<name>.XXXXXX", a user's hidden
// backup, an older build's temporary) is never taken for this writer's.
constexpr std::string_view kOwnMark = "ombrel-save-";

// After the mark: "n", the first bytes of the SHA-256 of the file's whole name in hexadecimal, and "-". The letter
// keeps it from ever reading as an older writer's ending, which is letters and digits or digits alone.
constexpr char kDigestLead = 'n';
constexpr std::size_t kDigestBytes = 8;
constexpr std::size_t kDigestDigits = 2 * kDigestBytes;

std::string nameDigest(std::string_view fileName) { return sha256HexPrefix(fileName, kDigestBytes); }

// What follows the digest: six letters or digits (mkostemp), or the process id, "-" and a number.
std::optional<OwnTemporaryName::Ending> endingOf(std::string_view ending) {
    // A number as std::to_string writes it: no leading zero.
    const auto number = [](std::string_view s) {
        return !s.empty() && (s == "0" || s.front() != '0') &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (ending.size() == 6 && std::all_of(ending.begin(), ending.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        }))
        return OwnTemporaryName::Ending::random;
    const std::size_t dash = ending.find('-');
    if (dash != std::string_view::npos && number(ending.substr(0, dash)) && number(ending.substr(dash + 1)))
        return OwnTemporaryName::Ending::linked;
    return std::nullopt;
}

bool isHexDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// "<folder>/.<start of the target's name>.<mark>n<digest>-": what the names of the target's temporaries begin
// with.
std::string temporaryStem(const std::string& target) {
    const std::string dir = parentPath(target);
    const std::string name = lastPathComponent(target);
    return (dir == "/" ? std::string() : dir) + "/" + temporaryStemName(name) + std::string(kOwnMark) + kDigestLead +
           nameDigest(name) + "-";
}

// The errors with which a file system refuses a name: too long, or characters it does not take.
bool refusesName(int error) { return error == ENAMETOOLONG || error == EINVAL || error == EILSEQ; }
}  // namespace

std::string temporaryStemName(std::string_view name) {
    std::size_t kept = std::min(name.size(), kNameKept);
    while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
    return "." + std::string(name.substr(0, kept)) + ".";
}

bool OwnTemporaryName::mayBelongTo(std::string_view fileName) const {
    return temporaryStemName(fileName) == stem && (digest.empty() || nameDigest(fileName) == digest);
}

std::optional<OwnTemporaryName> ownTemporaryName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (!isHiddenName(name) || dot == std::string_view::npos || !name.substr(dot + 1).starts_with(kOwnMark))
        return std::nullopt;
    OwnTemporaryName own;
    own.stem = name.substr(0, dot + 1);
    std::string_view rest = name.substr(dot + 1 + kOwnMark.size());
    if (rest.size() > kDigestDigits + 2 && rest.front() == kDigestLead && rest[kDigestDigits + 1] == '-' &&
        isHexDigits(rest.substr(1, kDigestDigits))) {
        own.digest = rest.substr(1, kDigestDigits);
        rest.remove_prefix(kDigestDigits + 2);
    }
    const std::optional<OwnTemporaryName::Ending> ending = endingOf(rest);
    if (!ending) return std::nullopt;
    own.ending = *ending;
    return own;
}

std::optional<std::string_view> unmarkedCopyStem(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (!isHiddenName(name) || dot == std::string_view::npos || dot + 7 != name.size() ||
        endingOf(name.substr(dot + 1)) != OwnTemporaryName::Ending::random)
        return std::nullopt;
    return name.substr(0, dot + 1);
}

FolderHold::FolderHold(const std::string& folder, Mode mode)
    : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    if (mode == Mode::alone) {
        held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
        return;
    }
    int result;
    while ((result = ::flock(fd_, LOCK_SH)) != 0 && errno == EINTR) {
    }
    held_ = result == 0;
}

FolderHold::~FolderHold() {
    if (fd_ >= 0) ::close(fd_);
}

OwnTemporary::OwnTemporary(const std::string& target, Made made, const std::string& shownPath)
    : stem_(temporaryStem(target)) {
    // Without a name first, where the file system has such files: a process killed while it writes (a large file
    // takes a while) leaves nothing behind, and the lock is taken before anyone can see it.
    if (made == Made::unnamedFirst) {
        fd_ = ::open(parentPath(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            (void)::flock(fd_, LOCK_EX);
            return;
        }
    }
    // Named at once: made and locked while the folder is held for making, so that no clearing of leftovers takes
    // it in between. One that was taken all the same (by an older writer's clearing) is made again.
    const FolderHold making(parentPath(target), FolderHold::Mode::shared);
    for (int attempt = 0;; ++attempt) {
        const std::string pattern = stem_ + "XXXXXX";
        std::vector<char> name(pattern.c_str(), pattern.c_str() + pattern.size() + 1);
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0) failFromErrno("Could not create a temporary file beside " + shownPath);
        (void)::flock(fd_, LOCK_EX);
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || info.st_nlink > 0) {
            path_ = name.data();
            return;
        }
        ::close(fd_);
        fd_ = -1;
        if (attempt == 10) {
            errno = EAGAIN;
            failFromErrno("Could not create a temporary file beside " + shownPath);
        }
    }
}

OwnTemporary::~OwnTemporary() { remove(); }

void OwnTemporary::remove() {
    if (fd_ < 0) return;
    const int saved = errno;
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
    ::close(std::exchange(fd_, -1));
    errno = saved;
}

void OwnTemporary::giveName(const std::string& shownPath) {
    if (!path_.empty()) return;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (unsigned attempt = 0;; ++attempt) {
        const std::string candidate = stem_ + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            path_ = candidate;
            return;
        }
        if (errno != EEXIST || attempt == 100) failFromErrno("Could not write " + shownPath);
    }
}

void OwnTemporary::renameOver(const std::string& target, const std::string& shownPath) {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
        const int saved = errno;
        // The temporary's short name was taken: only the target's own can be refused.
        if (refusesName(saved)) throw NameRefused(saved, std::generic_category(), "Could not name " + shownPath);
        throw std::system_error(saved, std::generic_category(), "Could not replace " + shownPath);
    }
    // Closed only now that it has no name of its own left. What it holds was synced before the rename, so closing
    // has nothing left to report.
    path_.clear();
    ::close(std::exchange(fd_, -1));
}

void OwnTemporary::leave() {
    path_.clear();
    ::close(std::exchange(fd_, -1));
}

}  // namespace ombrel::sys
