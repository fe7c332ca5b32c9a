#include "core/sys/AtomicFile.h"
#include "tests/support/CaughtSystemCall.h"
#include "tests/support/FileSystemConditions.h"
#include "tests/support/KilledAtSystemCall.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/ucontext.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace ombrel::sys {
namespace {

class ReplaceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("replace-file-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static struct stat statOf(const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st;
    }
    static unsigned modeOf(const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st.st_mode & 07777;
    }
    // A fresh folder holding note.md with `text` and, with `secondName`, the same file as other.md too.
    fs::path freshNote(const std::string& text, bool secondName) const {
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path note = dir / "note.md";
        writeFileAtomically(note.string(), text, 0644);
        if (secondName) fs::create_hard_link(note, dir / "other.md");
        return note;
    }
    // Only the named file is left: no temporary beside it.
    std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {})); }

    fs::path dir;
};

TEST_F(ReplaceFileTest, AnExistingFileKeepsItsModeAndANewOneGetsTheModeLessTheUmask) {
    const fs::path kept = dir / "kept.conf";
    writeFileAtomically(kept.string(), "old", 0640);
    replaceFileAtomically(kept.string(), "new", 0600);
    EXPECT_EQ(readFile(kept.string()), "new");
    EXPECT_EQ(modeOf(kept), 0640u);

    const mode_t previous = ::umask(027);
    const fs::path fresh = dir / "fresh.pdf";
    replaceFileAtomically(fresh.string(), "pdf");
    ::umask(previous);
    EXPECT_EQ(modeOf(fresh), 0640u);
    EXPECT_EQ(entries(), 2u);

    // The permission bits, as a write into the file keeps them: the set-user id does not come along.
    writeFileAtomically(kept.string(), "old", 04755);
    replaceFileAtomically(kept.string(), "new");
    EXPECT_EQ(modeOf(kept), 0755u);
}

TEST_F(ReplaceFileTest, ALinkStaysALinkAndItsTargetIsReplaced) {
    fs::create_directories(dir / "dotfiles");
    const fs::path target = dir / "dotfiles" / "config.json";
    writeFileAtomically(target.string(), "{}", 0600);
    const fs::path link = dir / "config.json";
    fs::create_symlink("dotfiles/config.json", link);

    replaceFileAtomically(link.string(), "{\"a\":1}");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(target.string()), "{\"a\":1}");
    EXPECT_EQ(modeOf(target), 0600u);
}

TEST_F(ReplaceFileTest, AFailedReplacementLeavesWhatWasThereAndNoTemporary) {
    // A folder in the way fails the rename, also for root.
    const fs::path folder = dir / "a.md";
    fs::create_directories(folder / "inside");
    EXPECT_THROW(replaceFileAtomically(folder.string(), "new"), std::system_error);
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    EXPECT_EQ(entries(), 1u);
}

// The error a replacement throws, or none when it replaced the file.
std::optional<std::error_code> replacing(const fs::path& path, std::string_view data) {
    try {
        replaceFileAtomically(path.string(), data);
    } catch (const std::system_error& e) {
        return e.code();
    }
    return std::nullopt;
}

TEST_F(ReplaceFileTest, AFileNoOneMayWriteIsNotReplacedAlsoForRoot) {
    fs::create_directories(dir / "shelf");
    const struct {
        const char* name;
        unsigned mode;
        const char* link;  // written through this link instead, when given
    } cases[] = {
        {"read-only.md", 0444, nullptr},
        {"owner-read.md", 0400, nullptr},
        {"linked.md", 0444, "link-to-linked.md"},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / "shelf" / c.name;
        writeFileAtomically(file.string(), "kept", c.mode);
        if (c.link) fs::create_symlink(c.name, dir / "shelf" / c.link);
        const std::size_t before = static_cast<std::size_t>(std::distance(fs::directory_iterator(dir / "shelf"), {}));
        const std::optional<std::error_code> error = replacing(c.link ? dir / "shelf" / c.link : file, "replaced");
        ASSERT_TRUE(error) << c.name << " was replaced";
        EXPECT_EQ(error->value(), EACCES) << c.name;
        EXPECT_EQ(readFile(file.string()), "kept") << c.name;
        EXPECT_EQ(modeOf(file), c.mode) << c.name;
        EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(dir / "shelf"), {})), before) << c.name;
    }
    // One the owner may write is replaced as before.
    writeFileAtomically((dir / "shelf" / "mine.md").string(), "old", 0644);
    EXPECT_FALSE(replacing(dir / "shelf" / "mine.md", "new"));
}

// Root may write anything; another user only what the system's permission check lets it, though the folder
// would let it rename a file over any of them.
TEST_F(ReplaceFileTest, AnotherUserReplacesOnlyTheFilesItMayWrite) {
    const fs::path shared = dir / "shared";
    fs::create_directories(shared);
    fs::permissions(dir, fs::perms::all);
    fs::permissions(shared, fs::perms::all);
    const struct {
        const char* name;
        unsigned mode;
        bool replaced;
    } cases[] = {
        {"roots.md", 0644, false},
        {"everyones.md", 0666, true},
    };
    for (const auto& c : cases) {
        const fs::path file = shared / c.name;
        writeFileAtomically(file.string(), "root's", c.mode);
        const std::optional<int> status = test::runAsNobody([&] {
            const std::optional<std::error_code> error = replacing(file, "nobody's");
            return !error ? 0 : error->value() == EACCES ? 1 : 2;
        });
        if (!status) GTEST_SKIP() << "this process cannot become another user (it does not run as root)";
        EXPECT_EQ(*status, c.replaced ? 0 : 1) << c.name;
        EXPECT_EQ(readFile(file.string()), c.replaced ? "nobody's" : "root's") << c.name;
        EXPECT_EQ(modeOf(file), c.mode) << c.name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(shared), {}), 2);
}

// The temporary's name is short whatever the target's: a file of the longest name the file system takes can be
// written and replaced by both writers. One longer than that is refused by name, and nothing is left.
TEST_F(ReplaceFileTest, TheLongestNameIsWrittenAndALongerOneIsRefusedByName) {
    std::string accents;
    for (int i = 0; i < 125; ++i) accents += "\xc3\xa9";
    const std::string names[] = {std::string(252, 'n') + ".md", "a" + accents + ".md"};  // 255 and 254 bytes
    for (const std::string& name : names) {
        const fs::path file = dir / name;
        writeFileAtomically(file.string(), "first", 0644);
        writeFileAtomically(file.string(), "second", 0644);
        EXPECT_EQ(readFile(file.string()), "second");
        replaceFileAtomically(file.string(), "third");
        EXPECT_EQ(readFile(file.string()), "third");
        fs::remove(file);
    }

    const fs::path tooLong = dir / (std::string(253, 'n') + ".md");
    try {
        replaceFileAtomically(tooLong.string(), "new");
        ADD_FAILURE() << "a name of 256 bytes was written";
    } catch (const NameRefused& e) {
        EXPECT_EQ(e.code().value(), ENAMETOOLONG);
    }
    EXPECT_THROW(writeFileAtomically(tooLong.string(), "new"), NameRefused);
    EXPECT_EQ(entries(), 0u);
}

// On a real file system that fills up or turns read-only: the old content stays, nothing is left beside it, and
// the error keeps the system's reason.
TEST_F(ReplaceFileTest, AFullOrReadOnlyFileSystemKeepsTheOldFileAndSaysWhy) {
    const struct {
        const char* condition;
        std::function<bool(const test::SmallFileSystem&)> make;
        int error;
    } cases[] = {
        {"full", [](const test::SmallFileSystem& fs) { fs.fill(); return true; }, ENOSPC},
        {"read-only", [](const test::SmallFileSystem& fs) { return fs.makeReadOnly(); }, EROFS},
    };
    for (const auto& c : cases) {
        test::SmallFileSystem small;
        if (!small.mounted()) GTEST_SKIP() << small.whyNot();
        const std::string note = small / "note.md";
        writeFileAtomically(note, "old", 0644);
        ASSERT_TRUE(c.make(small)) << c.condition;
        const std::size_t before = static_cast<std::size_t>(std::distance(fs::directory_iterator(small.path()), {}));
        const std::optional<std::error_code> error = replacing(note, std::string(8192, 'x'));
        ASSERT_TRUE(error) << c.condition;
        EXPECT_EQ(error->value(), c.error) << c.condition << ": " << error->message();
        EXPECT_EQ(readFile(note), "old") << c.condition;
        EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(small.path()), {})), before)
            << c.condition;
    }
}

// The value of an extended attribute, or none.
std::optional<std::string> attribute(const fs::path& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (n < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(n));
    return value;
}

// An access list granting the user nobody reading, as system.posix_acl_access holds it: version 2, then
// (tag, permissions, id) for the owner, nobody, the group, the mask and the others.
std::string accessListForNobody(uid_t nobody) {
    std::string blob;
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) blob += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    const struct { std::uint16_t tag, permissions; std::uint32_t id; } entries[] = {
        {0x01, 6, ~0u}, {0x02, 4, nobody}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
    for (const auto& e : entries) {
        put(e.tag, 2);
        put(e.permissions, 2);
        put(e.id, 4);
    }
    return blob;
}

// A file keeps what the user or an administrator arranged for it: its owner and group (root may give a file to
// anyone) and its extended attributes, an access list among them. A file system of the test's folder that takes
// no such attribute skips that case.
TEST_F(ReplaceFileTest, AFileKeepsItsOwnerGroupAndExtendedAttributes) {
    const struct passwd* nobody = ::getpwnam("nobody");
    const fs::path file = dir / "arranged.md";
    writeFileAtomically(file.string(), "old", 0640);
    std::vector<std::pair<std::string, std::string>> attributes = {{"user.ombrel.origin", "imported"},
                                                                   {"user.ombrel.empty", ""}};
    if (nobody) attributes.emplace_back("system.posix_acl_access", accessListForNobody(nobody->pw_uid));
    std::vector<std::string> refused;
    for (auto it = attributes.begin(); it != attributes.end();) {
        if (::setxattr(file.c_str(), it->first.c_str(), it->second.data(), it->second.size(), 0) != 0) {
            refused.push_back(it->first + ": " + std::strerror(errno));
            it = attributes.erase(it);
        } else {
            ++it;
        }
    }
    const bool chowned = nobody && ::chown(file.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
    const struct stat before = statOf(file);

    replaceFileAtomically(file.string(), "new");
    EXPECT_EQ(readFile(file.string()), "new");
    const struct stat after = statOf(file);
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not written in place";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    for (const auto& [name, value] : attributes) EXPECT_EQ(attribute(file, name.c_str()), value) << name;
    EXPECT_EQ(entries(), 1u);
    if (!chowned) refused.push_back("giving the file to nobody (this process is not root)");
    if (!refused.empty()) {
        std::string why;
        for (const std::string& r : refused) why += r + "; ";
        GTEST_SKIP() << "not tried here: " << why;
    }
}

// A user other than root cannot give a file back to its owner, but a note in a shared folder keeps the folder's
// group when that user belongs to it.
TEST_F(ReplaceFileTest, AnotherUserKeepsTheGroupItBelongsTo) {
    constexpr gid_t kSharedGroup = 4242;
    if (::geteuid() != 0) GTEST_SKIP() << "this process cannot become another user (it does not run as root)";
    fs::permissions(dir, fs::perms::all);
    const fs::path file = dir / "team.md";
    writeFileAtomically(file.string(), "root's", 0666);
    ASSERT_EQ(::chown(file.c_str(), 0, kSharedGroup), 0);
    const std::optional<int> status = test::runAsNobody(
        [&] { return replacing(file, "nobody's") ? 1 : 0; }, kSharedGroup);
    if (!status) GTEST_SKIP() << "this process cannot become another user (it does not run as root)";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(readFile(file.string()), "nobody's");
    EXPECT_EQ(statOf(file).st_gid, kSharedGroup);
    EXPECT_EQ(modeOf(file), 0666u);
}

// Every name of a file with several shows the new content, through a symbolic link too, and the file stays the
// one it was (its inode, owner and mode); nothing is left beside it.
TEST_F(ReplaceFileTest, EveryNameOfAFileWithSeveralShowsTheNewContent) {
    fs::create_directories(dir / "elsewhere");
    const fs::path first = dir / "a.md";
    writeFileAtomically(first.string(), "old content", 0640);
    fs::create_hard_link(first, dir / "b.md");
    fs::create_hard_link(first, dir / "elsewhere" / "c.md");
    fs::create_symlink("a.md", dir / "via-link.md");
    const struct stat before = statOf(first);
    const struct {
        fs::path written;
        std::string content;
    } cases[] = {
        {first, "a longer new content than before"},
        {dir / "b.md", "short"},
        {dir / "via-link.md", ""},
        {dir / "elsewhere" / "c.md", std::string(100000, 'x')},
    };
    for (const auto& c : cases) {
        replaceFileAtomically(c.written.string(), c.content);
        for (const fs::path& name : {first, dir / "b.md", dir / "elsewhere" / "c.md"}) {
            EXPECT_EQ(readFile(name.string()), c.content) << "written as " << c.written << ", read as " << name;
        }
        const struct stat after = statOf(first);
        EXPECT_EQ(after.st_ino, before.st_ino) << c.written;
        EXPECT_EQ(after.st_nlink, 3u) << c.written;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.written;
        EXPECT_EQ(entries(), 4u) << c.written;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "elsewhere"), {}), 1) << c.written;
    }
}

// A content made a piece at a time as it is written ends up whole, in a file with one name as in one with several;
// one that cannot be made (it throws) leaves the old content and nothing beside it.
TEST_F(ReplaceFileTest, AContentMadeAsItIsWrittenIsWrittenWholeOrNotAtAll) {
    const fs::path single = dir / "single.md", linked = dir / "linked.md";
    writeFileAtomically(single.string(), "old single");
    writeFileAtomically(linked.string(), "old linked");
    fs::create_hard_link(linked, dir / "other-name.md");
    const std::vector<std::string> pieces = {"first ", std::string(100000, 'x'), " last"};
    const auto piecesOf = [&pieces](std::size_t failAfter) {
        return [&pieces, failAfter, next = std::size_t(0)]() mutable -> std::string_view {
            if (next == failAfter) throw std::bad_alloc();
            return next < pieces.size() ? std::string_view(pieces[next++]) : std::string_view();
        };
    };
    const std::string whole = pieces[0] + pieces[1] + pieces[2];
    for (const fs::path& file : {single, linked}) {
        SCOPED_TRACE(file.filename().string());
        const std::string before = readFile(file.string());
        EXPECT_THROW(replaceFileAtomically(file.string(), piecesOf(1)), std::bad_alloc);
        EXPECT_EQ(readFile(file.string()), before);
        EXPECT_EQ(entries(), 3u);
        replaceFileAtomically(file.string(), piecesOf(std::size_t(-1)));
        EXPECT_EQ(readFile(file.string()), whole);
        EXPECT_EQ(entries(), 3u);
    }
    EXPECT_EQ(readFile((dir / "other-name.md").string()), whole);
}

// The whole new content is on disk before the file is touched, and the room it needs is taken first: on a disk
// that cannot hold it, every name keeps the old content and nothing is left beside it.
TEST_F(ReplaceFileTest, AFileWithSeveralNamesOnAFullDiskKeepsItsOldContent) {
    constexpr std::size_t kPage = 4096;
    const struct {
        const char* name;
        std::size_t freePages;  // left free before the write
    } cases[] = {
        {"no room for the copy", 0},
        {"room for the copy, not for the file to grow", 4},
    };
    for (const auto& c : cases) {
        test::SmallFileSystem small;
        if (!small.mounted()) GTEST_SKIP() << small.whyNot();
        const std::string note = small / "note.md";
        writeFileAtomically(note, "old", 0644);
        ASSERT_EQ(::link(note.c_str(), (small / "other.md").c_str()), 0);
        small.fill();
        const std::string filler = small / ".filler";
        ASSERT_EQ(::truncate(filler.c_str(), static_cast<off_t>(fs::file_size(filler) - c.freePages * kPage)), 0);
        const std::size_t before = static_cast<std::size_t>(std::distance(fs::directory_iterator(small.path()), {}));

        const std::optional<std::error_code> error = replacing(note, std::string(3 * kPage, 'n'));
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->value(), ENOSPC) << c.name << ": " << error->message();
        EXPECT_EQ(readFile(note), "old") << c.name;
        EXPECT_EQ(readFile(small / "other.md"), "old") << c.name;
        EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(small.path()), {})), before) << c.name;
    }
}

// What stands at the path is not a file: it is refused with what it is, never opened (a pipe without a writer
// would hold the call up) and never replaced by a file. Reading refuses it the same way.
TEST_F(ReplaceFileTest, APipeASocketADeviceOrALinkLoopIsRefusedAndStaysWhatItIs) {
    const struct {
        const char* name;
        std::function<bool(const fs::path&)> make;  // false: this machine does not allow it
        const char* kind;
        int error;
    } cases[] = {
        {"pipe.md", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0644) == 0; }, "a named pipe", EINVAL},
        {"socket.md",
         [](const fs::path& p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
             const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
             ::close(fd);
             return bound;
         },
         "a socket", EINVAL},
        {"device.md", [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         "a device", EINVAL},
        {"loop.md", [](const fs::path& p) { return ::symlink("loop.md", p.c_str()) == 0; },
         "a symbolic link that leads back to itself", ELOOP},
        {"ring.md",
         [&](const fs::path& p) {
             return ::symlink("ring-back.md", p.c_str()) == 0 &&
                    ::symlink("ring.md", (dir / "ring-back.md").c_str()) == 0;
         },
         "a symbolic link that leads back to itself", ELOOP},
    };
    std::vector<std::string> skipped;
    for (const auto& c : cases) {
        const fs::path path = dir / c.name;
        if (!c.make(path)) {
            skipped.push_back(std::string(c.name) + ": " + std::strerror(errno));
            continue;
        }
        const mode_t type = statOf(path).st_mode & S_IFMT;
        const std::size_t before = entries();
        try {
            replaceFileAtomically(path.string(), "text");
            ADD_FAILURE() << c.name << " was written";
        } catch (const NotAFile& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name;
            EXPECT_EQ(e.code().value(), c.error) << c.name;
        }
        EXPECT_THROW(readRegularFile(path.string()), NotAFile) << c.name;
        EXPECT_EQ(statOf(path).st_mode & S_IFMT, type) << c.name << " is no longer what it was";
        EXPECT_EQ(entries(), before) << c.name;
    }
    // A link to a file is still written through, and read.
    writeFileAtomically((dir / "real.md").string(), "old", 0644);
    fs::create_symlink("real.md", dir / "to-real.md");
    replaceFileAtomically((dir / "to-real.md").string(), "new");
    EXPECT_EQ(readRegularFile((dir / "to-real.md").string()), "new");
    if (!skipped.empty()) GTEST_SKIP() << "not made here: " << skipped.front();
}

#if defined(__x86_64__)
// The end of a pipe that the handler below writes to, in the child that records its syncs.
int syncsRecordedTo = -1;

// Stands in for fsync: records "F" for a file and "D" for a folder, and answers success.
void recordSync(int, siginfo_t*, void* context) {
    auto* registers = static_cast<ucontext_t*>(context);
    struct stat info {};
    const int fd = static_cast<int>(registers->uc_mcontext.gregs[REG_RDI]);
    const char kind = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) ? 'D' : 'F';
    [[maybe_unused]] const ssize_t written = ::write(syncsRecordedTo, &kind, 1);
    registers->uc_mcontext.gregs[REG_RAX] = 0;
}

// What `body` syncs, in order, run in a child process whose fsync calls are caught.
std::string syncsOf(const std::function<void()>& body) {
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        syncsRecordedTo = ends[1];
        struct sigaction action {};
        action.sa_sigaction = recordSync;
        action.sa_flags = SA_SIGINFO;
        ::sigaction(SIGSYS, &action, nullptr);
        if (!test::filterSystemCall(SYS_fsync, SECCOMP_RET_TRAP)) ::_exit(1);
        body();
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string syncs;
    char buffer[64];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        syncs.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? syncs : "child failed";
}
#endif

// A replaced file's new name is on disk before the write returns: its folder is synced after the rename, as the
// file was before it.
TEST_F(ReplaceFileTest, AReplacedFilesFolderIsSyncedAfterItsRename) {
#if defined(__x86_64__)
    const fs::path note = dir / "note.md";
    writeFileAtomically(note.string(), "old", 0644);
    EXPECT_EQ(syncsOf([&] { writeFileAtomically(note.string(), "new", 0644); }), "FD");
    EXPECT_EQ(syncsOf([&] { replaceFileAtomically(note.string(), "newer"); }), "FD");
    EXPECT_EQ(readFile(note.string()), "newer");
#else
    GTEST_SKIP() << "the system call's registers are read for x86-64 only";
#endif
}

// Where a finish keeps the texts it must not lose: each is recorded and named "kept-<n>"; a keeper that
// refuses keeps nothing.
struct KeptTexts {
    std::vector<std::pair<std::string, std::string>> texts;  // the file each belongs to, and the text
    bool refuse = false;
    std::function<void()> whileKeeping;  // runs while the next text is kept, once

    KeepText keeper() {
        return [this](const std::string& file, std::string_view text) -> std::optional<std::string> {
            if (whileKeeping) std::exchange(whileKeeping, nullptr)();
            if (refuse) return std::nullopt;
            texts.emplace_back(file, std::string(text));
            return "kept-" + std::to_string(texts.size());
        };
    }
    std::vector<std::string> keptTexts() const {
        std::vector<std::string> out;
        for (const auto& [file, text] : texts) out.push_back(text);
        return out;
    }
};

// A text with its runs of one character shortened ("[12000 n][8000 o]"), so that a failure shows what it is
// made of.
std::string runs(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find_first_not_of(text[at], at), text.size());
        if (end - at >= 4)
            out += "[" + std::to_string(end - at) + " " + text[at] + "]";
        else
            out.append(text.substr(at, end - at));
        at = end;
    }
    return out;
}
std::vector<std::string> runs(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const std::string& text : texts) out.push_back(runs(text));
    return out;
}

// What a finish says about one write, in words.
std::string told(const InterruptedWrite& write) {
    const std::string mixed = write.mixed ? "part of each, " : "";
    if (write.restored)
        return write.replacedKeptAs.empty() ? "finished" : "finished, before kept as " + write.replacedKeptAs;
    if (!write.keptAs.empty()) return mixed + "kept as " + write.keptAs;
    return mixed + (write.keptIn.empty() ? "not kept" : "left beside the note");
}

// The writer's copy of the new content beside `note`, or none.
std::string copyBeside(const fs::path& note) {
    const std::string start = "." + note.filename().string() + ".";
    for (const auto& entry : fs::directory_iterator(note.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(start) && !name.ends_with(".in-place")) return entry.path().string();
    }
    return {};
}

// Writes `text` into the file at `path` itself, as an editor that saves in place does.
void writeInto(const fs::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

void setModified(const fs::path& path, time_t when) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

#if defined(__x86_64__)
// Where a write in place of a note (`body`, run in a child) is killed, in the order the write gets there.
using Body = std::function<void()>;
using Cut = std::function<std::optional<int>(const Body&)>;
const Cut whileTheCopyIsWritten = [](const Body& body) {
    return test::runKilledPartWayThroughWrite(0, 1000, body);
};
const Cut whileTheCopyIsSynced = [](const Body& body) {
    return test::runKilledAtSystemCall(SYS_fsync, body);
};
const Cut beforeTheRecordIsNamed = [](const Body& body) {
    return test::runKilledAtSystemCall(SYS_rename, body);
};
const Cut beforeTheNoteIsTouched = [](const Body& body) {
    return test::runKilledPartWayThroughWrite(2, 0, body);
};
const Cut partWayThroughTheNote = [](const Body& body) {
    return test::runKilledPartWayThroughWrite(2, 8192, body);
};
const Cut beforeTheCutToLength = [](const Body& body) {
    return test::runKilledAtSystemCall(SYS_ftruncate, body);
};
#endif

// A write in place of note.md (which has a second name elsewhere) killed at a system call, then a change,
// then a start that finishes what it finds. The note gets the new content only when it is provably what the
// cut left (its old content, the new one, or the new one's start over the old one's rest); whatever it held
// then is kept first. Anything else (someone's later text, another file, a copy that is not whole, a record
// that cannot say what the note held) leaves the note alone, and the copy is kept and named; the answer says
// when the note is left holding part of each text. Of two cut-off writes the later is finished and the
// earlier kept; a copy whose writer died before its record is kept and named, or removed when the note holds
// just its text (not when it only begins with it). Nothing is left beside the note, and a second look finds
// nothing.
TEST_F(ReplaceFileTest, AWriteInPlaceCutOffIsFinishedOnlyOverWhatTheCutLeft) {
#if defined(__x86_64__)
    const std::string oldText(20000, 'o'), newText(12000, 'n'), secondText(3000, 's');
    const std::string mixed = newText + oldText.substr(12000);  // cut before the note is cut to length
    const std::string later = "the user's later text, written through the note's other name\n";
    struct Paths {
        fs::path note, other, copy;
    };
    using Change = std::function<void(const Paths&)>;
    const Change inPlaceWithinTheMinute = [&](const Paths& p) { writeInto(p.other, later); };
    const Change backupWithItsOlderTime = [&](const Paths& p) {  // cp -p backup.md note.md, ten minutes on
        writeInto(p.other, "the backup's text\n");
        setModified(p.note, ::time(nullptr) - 600);
    };
    const Change renamedOver = [&](const Paths& p) {
        writeFileAtomically((p.note.parent_path() / "incoming.md").string(), later, 0644);
        fs::rename(p.note.parent_path() / "incoming.md", p.note);
    };
    const Change copyReplaced = [](const Paths& p) { ASSERT_EQ(::truncate(p.copy.c_str(), 100), 0); };
    const Change touchedAnHourLater = [](const Paths& p) { setModified(p.note, ::time(nullptr) + 3600); };
    // The record as an older writer made it: its identity line names the note's inode alone.
    const Change recordOfAnOlderWriter = [](const Paths& p) {
        const std::string record = p.copy.string() + ".in-place";
        std::string text = readFile(record);
        const std::size_t line = text.find('\n', text.find('\n', text.find('\n') + 1) + 1) + 1;
        const std::size_t inode = text.find(' ', text.find(' ', line) + 1);
        if (inode < text.find('\n', line)) text.erase(inode, text.find('\n', line) - inode);
        writeFileAtomically(record, text, 0600);
    };
    const auto secondCutOffWrite = [&](const Cut& cut) -> Change {
        return [&, cut](const Paths& p) {
            const std::optional<int> status =
                cut([&] { replaceFileAtomically(p.note.string(), secondText); });
            ASSERT_TRUE(status && WIFSIGNALED(*status)) << (status ? *status : -1);
        };
    };
    const Change saveWentThrough = [&](const Paths& p) { replaceFileAtomically(p.note.string(), newText); };
    const std::vector<std::string> keptAside = {"kept as kept-1"};
    const std::vector<std::string> finished = {"finished, before kept as kept-1"};
    const struct {
        const char* name;
        const Cut& cut;
        Change change;         // none: nothing happens between the crash and the finish
        std::string expected;  // the note once finished
        std::vector<std::string> kept;
        std::vector<std::string> told;
        std::string oldContent, newContent;
        std::optional<std::string> expectedOther = {};  // under the second name, when not `expected`
    } cases[] = {
        {"cut while the copy is written", whileTheCopyIsWritten, nullptr, oldText, {newText.substr(0, 1000)},
         keptAside, oldText, newText},
        {"cut while the copy is written, then the save went through", whileTheCopyIsWritten, saveWentThrough,
         newText, {newText.substr(0, 1000)}, keptAside, oldText, newText},
        {"cut while the copy is synced", whileTheCopyIsSynced, nullptr, oldText, {newText}, keptAside,
         oldText, newText},
        {"cut before the record is named", beforeTheRecordIsNamed, nullptr, oldText, {newText}, keptAside,
         oldText, newText},
        {"cut before the note is touched", beforeTheNoteIsTouched, nullptr, newText, {oldText}, finished,
         oldText, newText},
        {"cut part-way through the note", partWayThroughTheNote, nullptr, newText,
         {newText.substr(0, 8192) + oldText.substr(8192)}, finished, oldText, newText},
        {"cut part-way past the old end", partWayThroughTheNote, nullptr, std::string(20000, 'n'),
         {std::string(8192, 'n')}, finished, std::string(5000, 'o'), std::string(20000, 'n')},
        {"cut before the cut to length", beforeTheCutToLength, nullptr, newText, {mixed}, finished, oldText,
         newText},
        {"cut before the cut to length, then written in place within the minute", beforeTheCutToLength,
         inPlaceWithinTheMinute, later, {newText}, keptAside, oldText, newText},
        {"cut before the note is touched, then written in place within the minute", beforeTheNoteIsTouched,
         inPlaceWithinTheMinute, later, {newText}, keptAside, oldText, newText},
        {"cut before the note is touched, then a backup copied in with its older time",
         beforeTheNoteIsTouched, backupWithItsOlderTime, "the backup's text\n", {newText}, keptAside, oldText,
         newText},
        {"cut before the cut to length, then another file renamed over the note", beforeTheCutToLength,
         renamedOver, later, {newText}, keptAside, oldText, newText, mixed},
        {"cut before the cut to length, then the copy replaced", beforeTheCutToLength, copyReplaced, mixed,
         {newText.substr(0, 100)}, {"part of each, kept as kept-1"}, oldText, newText},
        {"cut before the cut to length, then the note touched an hour later", beforeTheCutToLength,
         touchedAnHourLater, mixed, {newText}, keptAside, oldText, newText},
        {"cut before the cut to length, its record an older writer's", beforeTheCutToLength,
         recordOfAnOlderWriter, mixed, {newText}, keptAside, oldText, newText},
        {"cut before the cut to length twice", beforeTheCutToLength, secondCutOffWrite(beforeTheCutToLength),
         secondText, {secondText + mixed.substr(3000), newText},
         {"finished, before kept as kept-1", "kept as kept-2"}, oldText, newText},
        {"cut before the note is touched twice", beforeTheNoteIsTouched,
         secondCutOffWrite(beforeTheNoteIsTouched), secondText, {oldText, newText},
         {"finished, before kept as kept-1", "kept as kept-2"}, oldText, newText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir / "elsewhere");
        const Paths paths{dir / "note.md", dir / "elsewhere" / "other.md", {}};
        writeFileAtomically(paths.note.string(), c.oldContent, 0644);
        fs::create_hard_link(paths.note, paths.other);

        const std::optional<int> status =
            c.cut([&] { replaceFileAtomically(paths.note.string(), c.newContent); });
        ASSERT_TRUE(status && WIFSIGNALED(*status)) << (status ? *status : -1);
        Paths changed = paths;
        changed.copy = copyBeside(paths.note);
        if (c.change) c.change(changed);

        KeptTexts kept;
        const std::vector<InterruptedWrite> found = finishInterruptedWrites(dir.string(), kept.keeper());
        std::vector<std::string> said;
        for (const InterruptedWrite& write : found) {
            said.push_back(told(write));
            EXPECT_EQ(write.file, paths.note.string());
        }
        EXPECT_EQ(said, c.told);
        EXPECT_EQ(runs(kept.keptTexts()), runs(c.kept));
        for (const auto& [file, text] : kept.texts) EXPECT_EQ(file, paths.note.string());
        EXPECT_EQ(runs(readFile(paths.note.string())), runs(c.expected));
        EXPECT_EQ(runs(readFile(paths.other.string())), runs(c.expectedOther.value_or(c.expected)));
        // Nothing is left beside the note, and nothing more is found.
        EXPECT_EQ(entries(), 2u);
        EXPECT_TRUE(finishInterruptedWrites(dir.string(), kept.keeper()).empty());
    }
#else
    GTEST_SKIP() << "the system call's registers are read for x86-64 only";
#endif
}

// Where the text a finish must keep cannot be kept, nothing is written over the note and the copy stays
// beside it, named; once it can be kept the write is finished.
TEST_F(ReplaceFileTest, NothingIsWrittenOverANoteWhoseTextCannotBeKept) {
    const fs::path note = dir / "note.md";
    writeFileAtomically(note.string(), std::string(20000, 'o'), 0644);
    fs::create_hard_link(note, dir / "other.md");
    const std::optional<int> status =
        test::runKilledAtSystemCall(SYS_ftruncate, [&] { replaceFileAtomically(note.string(), "new"); });
    ASSERT_TRUE(status && WIFSIGNALED(*status));
    const std::string mixed = "new" + std::string(19997, 'o');
    ASSERT_EQ(readFile(note.string()), mixed);

    KeptTexts kept;
    kept.refuse = true;
    std::vector<InterruptedWrite> found = finishInterruptedWrites(dir.string(), kept.keeper());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(told(found[0]), "part of each, left beside the note");
    EXPECT_EQ(readFile(found[0].keptIn), "new");
    EXPECT_EQ(readFile(note.string()), mixed);

    kept.refuse = false;
    found = finishInterruptedWrites(dir.string(), kept.keeper());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(told(found[0]), "finished, before kept as kept-1");
    EXPECT_EQ(kept.keptTexts(), std::vector<std::string>{mixed});
    EXPECT_EQ(readFile(note.string()), "new");
    EXPECT_EQ(entries(), 2u);
}

// The hidden files of `folder`, by name.
std::set<std::string> hiddenFiles(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with('.')) names.insert(name);
    }
    return names;
}

// The hidden file that `cut` (a write killed part-way) leaves beside `note`: the writer's own leftover.
fs::path leftoverOf(const fs::path& note, const std::function<std::optional<int>()>& cut) {
    const std::set<std::string> before = hiddenFiles(note.parent_path());
    const std::optional<int> status = cut();
    EXPECT_TRUE(status && WIFSIGNALED(*status)) << (status ? *status : -1);
    for (const std::string& name : hiddenFiles(note.parent_path()))
        if (!before.contains(name)) return note.parent_path() / name;
    ADD_FAILURE() << "the cut write left nothing beside " << note;
    return note.parent_path() / "nothing";
}

// A save of `text` over `note` (a note with one name) killed before its rename: its whole new content is left
// beside the note under the writer's own name.
fs::path leftoverOfASaveKilledBeforeItsRename(const fs::path& note, const std::string& text) {
    return leftoverOf(note, [&] {
        return test::runKilledAtSystemCall(SYS_rename, [&] { replaceFileAtomically(note.string(), text); });
    });
}

// What inotify tells of a file from now on: opened, read, its attributes changed, moved or removed.
class FileEvents {
  public:
    explicit FileEvents(const fs::path& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        watching_ = fd_ >= 0 &&
                    ::inotify_add_watch(fd_, path.c_str(),
                                        IN_OPEN | IN_ACCESS | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF) >= 0;
    }
    ~FileEvents() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool watching() const { return watching_; }
    // What happened since the watch began, in words ("opened, read, ...").
    std::string seen() const {
        std::string said;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                const std::pair<std::uint32_t, const char*> kinds[] = {{IN_OPEN, "opened"},
                                                                       {IN_ACCESS, "read"},
                                                                       {IN_ATTRIB, "its attributes changed"},
                                                                       {IN_MOVE_SELF, "moved"},
                                                                       {IN_DELETE_SELF, "removed"}};
                for (const auto& [mask, word] : kinds)
                    if (event->mask & mask) said += std::string(said.empty() ? "" : ", ") + word;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return said;
    }

  private:
    int fd_;
    bool watching_ = false;
};

// Another program writing a file of its own in two halves, as rsync writes its temporary: it creates the file
// (readable by its owner alone, as mkstemp makes it) and writes the first half, then holds it open, without a
// lock, until it is told to write the rest; it then closes the file and exits.
class HalfWritten {
  public:
    HalfWritten(const fs::path& path, const std::string& first, const std::string& rest) {
        if (::pipe(ready_) != 0 || ::pipe(go_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready_[0]);
            ::close(go_[1]);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            char go = 0;
            const bool written =
                fd >= 0 && ::write(fd, first.data(), first.size()) == ssize_t(first.size()) &&
                ::write(ready_[1], "r", 1) == 1 && ::read(go_[0], &go, 1) == 1 &&
                ::write(fd, rest.data(), rest.size()) == ssize_t(rest.size()) && ::close(fd) == 0;
            ::_exit(written ? 0 : 1);
        }
        ::close(ready_[1]);
        ::close(go_[0]);
        char ready = 0;
        started_ = pid_ > 0 && ::read(ready_[0], &ready, 1) == 1;
    }
    ~HalfWritten() {
        if (pid_ > 0) (void)finish();
        ::close(ready_[0]);
        ::close(go_[1]);
    }
    bool started() const { return started_; }
    // Lets the rest be written: the process's exit status (0 when it wrote it and closed the file).
    int finish() {
        if (pid_ <= 0) return -1;
        (void)!::write(go_[1], "g", 1);
        int status = -1;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    int ready_[2] = {-1, -1}, go_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool started_ = false;
};

// Other programs make files beside a note in the very shape of an older writer's temporaries: rsync's, still
// being written by it; a hidden backup of the note (cp -p of a note only its owner reads); a dated copy that
// is the start of its note; an empty one; a numbered one. None is opened, moved, removed or reported, whether
// or not the note holds its text. Only the writer's own leftover (a save killed before its rename) is
// cleared: it goes when the note holds just its text, and otherwise, the start of the note too, it is kept
// and named.
TEST_F(ReplaceFileTest, OnlyTheWritersOwnLeftoverBesideANoteIsClearedAndOnlyWhenTheNoteHoldsIt) {
    const std::string text = "the note's text\n";
    enum class Then { stays, removed, kept };
    const struct {
        const char* name;  // the file beside the note; none: the writer's own leftover, holding `held`
        const char* note;
        std::string held;
        unsigned mode;
        bool beingWritten;  // by another process that holds it open and writes the rest afterwards
        Then then;
    } cases[] = {
        {".note.md.Ab12Cd", "note.md", "rsync's copy of a newer note, the first half; ", 0600, true,
         Then::stays},
        {".note.md.backup", "note.md", text, 0600, false, Then::stays},
        {".journal.md.2025-12", "journal.md", text.substr(0, 9), 0600, false, Then::stays},
        {".note.md.Ef34Gh", "note.md", "", 0600, false, Then::stays},
        {".note.md.1-2", "note.md", "someone's numbered copy\n", 0644, false, Then::stays},
        {nullptr, "note.md", text, 0600, false, Then::removed},
        {nullptr, "note.md", "the save's newer text\n", 0600, false, Then::kept},
        {nullptr, "note.md", text.substr(0, 9), 0600, false, Then::kept},
    };
    int folderNumber = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? std::string(c.name) : "the writer's own, holding \"" + c.held + "\"");
        const fs::path folder = dir / std::to_string(++folderNumber);
        fs::create_directories(folder);
        const fs::path note = folder / c.note;
        writeFileAtomically(note.string(), text, 0600);
        std::optional<HalfWritten> writer;
        fs::path beside = c.name ? folder / c.name : leftoverOfASaveKilledBeforeItsRename(note, c.held);
        if (c.beingWritten) {
            writer.emplace(beside, c.held, "the rest");
            ASSERT_TRUE(writer->started());
        } else if (c.name) {
            writeFileAtomically(beside.string(), c.held, c.mode);
        }
        const unsigned mode = modeOf(beside);
        const FileEvents events(beside);
        ASSERT_TRUE(events.watching());

        KeptTexts kept;
        std::vector<std::string> said;
        for (const InterruptedWrite& write : finishInterruptedWrites(folder.string(), kept.keeper())) {
            said.push_back(told(write));
            EXPECT_EQ(write.file, note.string());
        }
        EXPECT_EQ(readFile(note.string()), text);
        switch (c.then) {
            case Then::stays:
                EXPECT_EQ(events.seen(), "");
                EXPECT_EQ(said, std::vector<std::string>{});
                if (writer) EXPECT_EQ(writer->finish(), 0) << "the other program could not finish its file";
                if (!fs::exists(beside)) {
                    ADD_FAILURE() << "removed or moved";
                    continue;
                }
                EXPECT_EQ(readFile(beside.string()), c.held + (writer ? "the rest" : ""));
                EXPECT_EQ(modeOf(beside), mode);
                break;
            case Then::removed:
                EXPECT_FALSE(fs::exists(beside));
                EXPECT_EQ(said, std::vector<std::string>{});
                break;
            case Then::kept:
                EXPECT_FALSE(fs::exists(beside));
                EXPECT_EQ(said, std::vector<std::string>{"kept as kept-1"});
                EXPECT_EQ(kept.keptTexts(), std::vector<std::string>{c.held});
                break;
        }
        if (c.then != Then::kept) EXPECT_EQ(kept.keptTexts(), std::vector<std::string>{});
    }
}

// Whether `program` is in a folder of the PATH.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    for (std::string_view rest = path ? path : ""; !rest.empty();) {
        const std::size_t colon = std::min(rest.find(':'), rest.size());
        const std::string candidate = std::string(rest.substr(0, colon)) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        rest.remove_prefix(std::min(colon + 1, rest.size()));
    }
    return false;
}

// rsync copies a newer, large note into the folder, through a temporary of its own beside the note in the
// shape of an older writer's, while the note is opened there again and again: rsync's copy goes through, and
// the note ends with its text. It is slowed, so that its temporary stands beside the note through many an
// opening.
TEST_F(ReplaceFileTest, ANoteRsyncCopiesInWhileItIsOpenedEndsWithRsyncsText) {
    if (!onPath("rsync")) GTEST_SKIP() << "rsync is not installed";
    const fs::path vault = dir / "vault", source = dir / "source";
    fs::create_directories(vault);
    fs::create_directories(source);
    const fs::path note = vault / "note.md";
    writeFileAtomically(note.string(), "the old text\n", 0600);
    std::string newer;
    for (int line = 0; newer.size() < (2u << 20); ++line)
        newer += "line " + std::to_string(line) + " of the newer note\n";
    writeFileAtomically((source / "note.md").string(), newer, 0600);

    const std::string from = (source / "note.md").string(), into = vault.string() + "/";
    const char* const argv[] = {"rsync", "--bwlimit=4096", from.c_str(), into.c_str(), nullptr};
    pid_t rsync = -1;
    ASSERT_EQ(::posix_spawnp(&rsync, "rsync", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    KeptTexts kept;
    std::vector<std::string> said;
    bool sawItsTemporary = false;
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(rsync, &status, WNOHANG)) == 0) {
        for (const std::string& name : hiddenFiles(vault)) sawItsTemporary |= name.starts_with(".note.md.");
        for (const InterruptedWrite& write : finishInterruptedWrites(vault.string(), kept.keeper()))
            said.push_back(told(write));
        (void)readFile(note.string());
    }
    ASSERT_EQ(ended, rsync);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(sawItsTemporary)
        << "rsync's temporary was never seen beside the note: the test proves nothing";
    EXPECT_EQ(said, std::vector<std::string>{});
    EXPECT_EQ(kept.texts.size(), 0u) << "texts were kept away";
    EXPECT_TRUE(readFile(note.string()) == newer) << "the note does not hold rsync's text";
    EXPECT_EQ(hiddenFiles(vault), std::set<std::string>{});
}

// Another program writes the note in the moment between the finish's keeping what the cut left and its
// writing the saved text over it: the note keeps that program's text, and the saved text is kept and named.
// The note is written in place while it has its second name, and replaced by a rename once that name is gone.
TEST_F(ReplaceFileTest, ANoteWrittenByAnotherProgramWhileItsCutOffWriteIsFinishedKeepsThatText) {
    const std::string oldText(20000, 'o'), newText(12000, 'n');
    const std::string mixed = newText + oldText.substr(12000);
    const std::string theirs = "another program's text, written in that moment\n";
    const struct {
        const char* name;
        bool secondNameGone;
    } cases[] = {
        {"written in place", false},
        {"replaced by a rename", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path note = dir / "note.md", other = dir / "other.md";
        writeFileAtomically(note.string(), oldText, 0644);
        fs::create_hard_link(note, other);
        const std::optional<int> status = test::runKilledAtSystemCall(
            SYS_ftruncate, [&] { replaceFileAtomically(note.string(), newText); });
        ASSERT_TRUE(status && WIFSIGNALED(*status));
        ASSERT_EQ(readFile(note.string()), mixed);
        if (c.secondNameGone) fs::remove(other);

        KeptTexts kept;
        kept.whileKeeping = [&] { writeInto(note, theirs); };
        std::vector<std::string> said;
        for (const InterruptedWrite& write : finishInterruptedWrites(dir.string(), kept.keeper()))
            said.push_back(told(write));
        EXPECT_EQ(said, std::vector<std::string>{"kept as kept-2"});
        EXPECT_EQ(runs(kept.keptTexts()), runs(std::vector<std::string>{mixed, newText}));
        EXPECT_EQ(runs(readFile(note.string())), runs(theirs));
        EXPECT_EQ(entries(), c.secondNameGone ? 1u : 2u);
        EXPECT_TRUE(finishInterruptedWrites(dir.string(), kept.keeper()).empty());
    }
}

// A cut-off write that left the note holding part of each text cannot always be finished: another program
// removed its copy, or what the note holds cannot be kept. The answer then says that the note holds part of
// each, and where the saved text is or that it is lost. A note the cut left holding its old text is not said
// to; its copy, removed, is forgotten as before.
TEST_F(ReplaceFileTest, ANoteLeftHoldingPartOfEachTextIsSaidToWhenItsWriteCannotBeFinished) {
#if defined(__x86_64__)
    const std::string oldText(20000, 'o'), newText(12000, 'n');
    const struct {
        const char* name;
        const Cut& cut;
        bool copyRemoved;  // else the note's text cannot be kept
        std::string left;  // what the cut leaves in the note, and what it holds at the end
        std::vector<std::string> told;
        std::size_t entries;  // left in the folder
    } cases[] = {
        {"cut before the cut to length, the copy removed",
         beforeTheCutToLength,
         true,
         newText + oldText.substr(12000),
         {"part of each, not kept"},
         2},
        {"cut part-way through the note, the copy removed",
         partWayThroughTheNote,
         true,
         newText.substr(0, 8192) + oldText.substr(8192),
         {"part of each, not kept"},
         2},
        {"cut before the cut to length, its text cannot be kept",
         beforeTheCutToLength,
         false,
         newText + oldText.substr(12000),
         {"part of each, left beside the note"},
         4},
        {"cut before the note is touched, the copy removed", beforeTheNoteIsTouched, true, oldText, {}, 2},
        {"cut before the note is touched, its text cannot be kept",
         beforeTheNoteIsTouched,
         false,
         oldText,
         {"left beside the note"},
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path note = freshNote(oldText, true);
        const std::optional<int> status = c.cut([&] { replaceFileAtomically(note.string(), newText); });
        ASSERT_TRUE(status && WIFSIGNALED(*status));
        ASSERT_EQ(runs(readFile(note.string())), runs(c.left));
        if (c.copyRemoved) fs::remove(copyBeside(note));

        KeptTexts kept;
        kept.refuse = !c.copyRemoved;
        std::vector<std::string> said;
        for (const InterruptedWrite& write : finishInterruptedWrites(dir.string(), kept.keeper())) {
            said.push_back(told(write));
            EXPECT_EQ(write.file, note.string());
        }
        EXPECT_EQ(said, c.told);
        EXPECT_EQ(runs(readFile(note.string())), runs(c.left));
        EXPECT_EQ(entries(), c.entries);
        if (c.copyRemoved) EXPECT_TRUE(finishInterruptedWrites(dir.string(), kept.keeper()).empty());
    }
#else
    GTEST_SKIP() << "the system call's registers are read for x86-64 only";
#endif
}

// A leftover of the writer's own is touched only when it is provably its own and no living process writes it:
// a locked one is left until its lock goes; one beside no file it could belong to, one of mkostemp's that
// others may read, or one with a second name are never touched, nor is any file of another shape.
TEST_F(ReplaceFileTest, OnlyThisWritersOwnLeftoversAreTouched) {
    const fs::path note = dir / "note.md";
    writeFileAtomically(note.string(), "the note", 0644);
    const struct {
        const char* name;
        unsigned mode;
    } others[] = {
        {".note.md.backup-copy", 0600},                             // not of the shape
        {".note.md.bak", 0600},         {".gone.md.Ab12Cd", 0600},  // an older writer's shape
        {".note.md.Qw34Er", 0644},      {".note.md.1234-0", 0600},
    };
    for (const auto& o : others) writeFileAtomically((dir / o.name).string(), "someone's text", o.mode);
    const fs::path leftover = leftoverOfASaveKilledBeforeItsRename(note, "the text being saved");
    // The writer's own, but with a second name.
    const fs::path linked = leftoverOfASaveKilledBeforeItsRename(note, "linked text");
    fs::create_hard_link(linked, dir / "linked-elsewhere");
    // The writer's own, beside no file it could belong to.
    const fs::path gone = dir / "gone.md";
    writeFileAtomically(gone.string(), "gone", 0644);
    const fs::path ofGone = leftoverOfASaveKilledBeforeItsRename(gone, "gone's text");
    fs::remove(gone);
    // The copy of an in-place write, cut while it was written (made by mkostemp), that others may read.
    const fs::path shared = dir / "shared.md";
    writeFileAtomically(shared.string(), "shared", 0644);
    fs::create_hard_link(shared, dir / "shared-too.md");
#if defined(__x86_64__)
    const fs::path readable = leftoverOf(shared, [&] {
        return test::runKilledPartWayThroughWrite(
            0, 5, [&] { replaceFileAtomically(shared.string(), "copy text"); });
    });
    fs::permissions(readable, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::others_read);
#endif

    KeptTexts kept;
    {
        const int writer = ::open(leftover.c_str(), O_RDONLY);  // a living process's write
        ASSERT_EQ(::flock(writer, LOCK_EX), 0);
        EXPECT_TRUE(finishInterruptedWrites(dir.string(), kept.keeper()).empty());
        ::close(writer);
    }
    EXPECT_TRUE(fs::exists(leftover));
    const std::vector<InterruptedWrite> found = finishInterruptedWrites(dir.string(), kept.keeper());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].file, note.string());
    EXPECT_EQ(found[0].keptIn, leftover.string());
    EXPECT_EQ(told(found[0]), "kept as kept-1");
    EXPECT_EQ(kept.keptTexts(), std::vector<std::string>{"the text being saved"});
    EXPECT_FALSE(fs::exists(leftover));
    for (const auto& o : others) EXPECT_EQ(readFile((dir / o.name).string()), "someone's text") << o.name;
    EXPECT_EQ(readFile(linked.string()), "linked text");
    EXPECT_EQ(readFile(ofGone.string()), "gone's text");
#if defined(__x86_64__)
    EXPECT_EQ(readFile(readable.string()), "copy ");
#endif
    EXPECT_EQ(readFile(note.string()), "the note");
}

// A save of a note with one name killed once its new content was whole and named beside the note, before it
// was renamed over it: the note keeps its text, and the new one is kept and named.
TEST_F(ReplaceFileTest, ASaveKilledBeforeItsRenameIsKeptAndNamed) {
    const fs::path note = dir / "note.md";
    writeFileAtomically(note.string(), "the old text", 0644);
    const std::optional<int> status =
        test::runKilledAtSystemCall(SYS_rename, [&] { replaceFileAtomically(note.string(), "the new text"); });
    ASSERT_TRUE(status && WIFSIGNALED(*status));
    ASSERT_EQ(entries(), 2u);

    KeptTexts kept;
    const std::vector<InterruptedWrite> found = finishInterruptedWrites(dir.string(), kept.keeper());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].file, note.string());
    EXPECT_EQ(told(found[0]), "kept as kept-1");
    EXPECT_EQ(kept.keptTexts(), std::vector<std::string>{"the new text"});
    EXPECT_EQ(readFile(note.string()), "the old text");
    EXPECT_EQ(entries(), 1u);
}

// A loop-mounted ext2 file system of a few hundred blocks, which cannot reserve blocks ahead (fallocate answers
// EOPNOTSUPP): unmounted and removed at the end. It takes root and a loop device.
class Ext2FileSystem {
public:
    Ext2FileSystem() : image_(fs::temp_directory_path() / ("ext2-" + std::to_string(::getpid()) + ".img")) {
        path_ = image_.string() + ".mnt";
        fs::create_directories(path_);
        const std::string command = "truncate -s 512K " + image_.string() + " && mke2fs -q -t ext2 -F " +
                                    image_.string() + " >/dev/null 2>&1 && mount -o loop " + image_.string() + " " +
                                    path_ + " 2>/dev/null";
        mounted_ = ::getuid() == 0 && std::system(command.c_str()) == 0;
    }
    ~Ext2FileSystem() {
        if (mounted_) (void)std::system(("umount " + path_).c_str());
        fs::remove_all(path_);
        fs::remove(image_);
    }
    bool mounted() const { return mounted_; }
    std::string operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }
    const std::string& path() const { return path_; }

private:
    fs::path image_;
    std::string path_;
    bool mounted_ = false;
};

// Where the file system reserves nothing, a longer content that does not fit leaves the old one whole: the part
// past the old end is written first, and the file is cut back when it does not fit.
TEST_F(ReplaceFileTest, AFileWithSeveralNamesOnAFullDiskThatReservesNothingKeepsItsOldContent) {
    Ext2FileSystem ext2;
    if (!ext2.mounted()) GTEST_SKIP() << "no ext2 file system could be mounted here";
    const std::string note = ext2 / "note.md";
    writeFileAtomically(note, std::string(2048, 'o'), 0644);
    ASSERT_EQ(::link(note.c_str(), (ext2 / "other.md").c_str()), 0);
    {
        const int probe = ::open(note.c_str(), O_WRONLY);
        ASSERT_NE(::fallocate(probe, FALLOC_FL_KEEP_SIZE, 2048, 4096), 0);
        EXPECT_EQ(errno, EOPNOTSUPP);
        ::close(probe);
    }
    // Every block taken, then twelve given back: room for the new content's copy beside the note, not for the
    // note to grow as well.
    const std::string filler = ext2 / "filler";
    {
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string block(1024, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::fsync(fd);
        ::close(fd);
    }
    ASSERT_EQ(::truncate(filler.c_str(), static_cast<off_t>(fs::file_size(filler) - 12 * 1024)), 0);
    const std::size_t before = static_cast<std::size_t>(std::distance(fs::directory_iterator(ext2.path()), {}));

    const std::optional<std::error_code> error = replacing(note, std::string(8192, 'n'));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->value(), ENOSPC) << error->message();
    EXPECT_EQ(readFile(note), std::string(2048, 'o'));
    EXPECT_EQ(readFile(ext2 / "other.md"), std::string(2048, 'o'));
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(ext2.path()), {})), before);

    // With room again the same write goes through.
    ASSERT_EQ(::unlink(filler.c_str()), 0);
    replaceFileAtomically(note, std::string(8192, 'n'));
    EXPECT_EQ(readFile(ext2 / "other.md"), std::string(8192, 'n'));
}

// Where the file system reserves nothing, the part of a longer content past the old end is written first,
// then the start over the old content: a writer killed part-way through either leaves a note that is
// finished.
TEST_F(ReplaceFileTest, AWriteInPlaceCutOffWhereNothingIsReservedIsFinished) {
#if defined(__x86_64__)
    Ext2FileSystem ext2;
    if (!ext2.mounted()) GTEST_SKIP() << "no ext2 file system could be mounted here";
    const std::string oldText(5000, 'o'), newText(20000, 'n');
    const struct {
        const char* name;
        int writesLetThrough;
        std::size_t bytesWritten;
        std::string left;  // what the cut leaves in the note
    } cases[] = {
        {"cut part-way past the old end", 2, 3192, oldText + newText.substr(5000, 3192)},
        {"cut part-way over the old content", 3, 4096,
         newText.substr(0, 4096) + oldText.substr(4096) + newText.substr(5000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string note = ext2 / "note.md";
        writeFileAtomically(note, oldText, 0644);
        ASSERT_EQ(::link(note.c_str(), (ext2 / "other.md").c_str()), 0);
        const std::optional<int> status = test::runKilledPartWayThroughWrite(
            c.writesLetThrough, c.bytesWritten, [&] { replaceFileAtomically(note, newText); });
        ASSERT_TRUE(status && WIFSIGNALED(*status));
        ASSERT_EQ(runs(readFile(note)), runs(c.left));

        KeptTexts kept;
        const std::vector<InterruptedWrite> found = finishInterruptedWrites(ext2.path(), kept.keeper());
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(told(found[0]), "finished, before kept as kept-1");
        EXPECT_EQ(runs(kept.keptTexts()), runs(std::vector<std::string>{c.left}));
        EXPECT_EQ(readFile(ext2 / "other.md"), newText);
        EXPECT_EQ(std::distance(fs::directory_iterator(ext2.path()), {}), 3)
            << "note.md, other.md, lost+found";
        ASSERT_EQ(::unlink(note.c_str()), 0);
        ASSERT_EQ(::unlink((ext2 / "other.md").c_str()), 0);
    }
#else
    GTEST_SKIP() << "the system call's registers are read for x86-64 only";
#endif
}


// A content given whole, as the pieces replaceFileAtomically takes.
ContentPieces whole(const std::string& text) {
    return [&text, given = false]() mutable -> std::string_view {
        if (std::exchange(given, true)) return {};
        return text;
    };
}

// The check a writer asks for runs once the new content is whole and synced beside the file, immediately before
// it takes the file's place (its rename, or its rewrite in place once its record is on disk): the file still holds
// its old content then, and a check that says no leaves it so, with nothing beside it; one that says yes lets the
// write end. For a file with one name and one with two.
TEST_F(ReplaceFileTest, TheCheckRightBeforeTheNewContentTakesTheFilesPlaceMayStopIt) {
    const std::string oldText = "the old text", newText = "the new text";
    const struct {
        const char* name;
        bool secondName;
        const char* syncs;  // F a file, D a folder, C the check
    } cases[] = {
        {"one name", false, "FCD"},
        {"two names", true, "FFDCFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path note = freshNote(oldText, c.secondName);
        const std::size_t before = entries();
        for (const bool goOn : {false, true}) {
            std::vector<std::string> seen;  // the note, then what stands beside it
            ReplaceChecks checks;
            checks.goAhead = [&] {
                seen.push_back(readFile(note.string()));
                for (const std::string& name : hiddenFiles(dir))
                    if (!name.ends_with(".in-place")) seen.push_back(readFile((dir / name).string()));
                return goOn;
            };
            EXPECT_EQ(replaceFileAtomically(note.string(), whole(newText), checks), goOn);
            EXPECT_EQ(seen, (std::vector<std::string>{oldText, newText}));
            EXPECT_EQ(readFile(note.string()), goOn ? newText : oldText);
            EXPECT_EQ(entries(), before);
            writeInto(note, oldText);
        }
#if defined(__x86_64__)
        ReplaceChecks checks;
        checks.goAhead = [] {
            [[maybe_unused]] const ssize_t told = ::write(syncsRecordedTo, "C", 1);
            return true;
        };
        EXPECT_EQ(syncsOf([&] { (void)replaceFileAtomically(note.string(), whole(newText), checks); }), c.syncs);
#endif
    }
}

// A vault on a disk mounted at its folder: once the disk is unmounted, a write of a note read from it gets nothing
// into the bare folder left below, and says so; once the disk is back, the same write goes through. A folder
// removed and made again on the same disk (a checkout, a sync tool) gets the write as before.
TEST_F(ReplaceFileTest, AWriteGoesOnlyToTheFileSystemItsFileWasReadFrom) {
    test::MountedDisk disk((dir / "vault").string());
    if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
    const fs::path note = dir / "vault" / "note.md", inFolder = dir / "vault" / "folder" / "note.md";
    fs::create_directories(inFolder.parent_path());
    writeFileAtomically(note.string(), "old", 0644);
    writeFileAtomically(inFolder.string(), "old", 0644);
    const std::optional<std::uint64_t> device = fileSystemOf(note.string());
    ASSERT_TRUE(device);
    ASSERT_NE(device, fileSystemOf(dir.string())) << "the disk is not a file system of its own";
    ASSERT_EQ(fileSystemOf(inFolder.string()), device);
    const auto write = [&](const fs::path& path, const std::string& text) -> std::string {
        ReplaceChecks checks;
        checks.fileSystem = device;
        try {
            return replaceFileAtomically(path.string(), whole(text), checks) ? "written" : "stopped";
        } catch (const OnAnotherFileSystem&) {
            return "on another file system";
        } catch (const std::system_error& e) {
            return e.what();
        }
    };

    ASSERT_TRUE(disk.unmount());
    EXPECT_EQ(write(note, "new"), "on another file system");
    EXPECT_TRUE(fs::is_empty(dir / "vault")) << "written into the bare folder";
    ASSERT_TRUE(disk.mountAgain());
    EXPECT_EQ(readFile(note.string()), "old");
    EXPECT_EQ(write(note, "new"), "written");
    EXPECT_EQ(readFile(note.string()), "new");

    fs::remove_all(inFolder.parent_path());
    fs::create_directories(inFolder.parent_path());
    EXPECT_EQ(write(inFolder, "new"), "written");
    EXPECT_EQ(readFile(inFolder.string()), "new");
}

// The output of a shell command, its last line end cut, or none when it fails.
std::optional<std::string> outputOf(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    if (out.ends_with('\n')) out.pop_back();
    return out;
}

// A disk image attached to loop devices, each mounted in turn at one folder, as a USB disk plugged in again comes
// back under another device: detached at the end. It takes root, losetup and mke2fs.
class PluggedDisk {
public:
    explicit PluggedDisk(const fs::path& image) : image_(image.string()) {
        made_ = ::getuid() == 0 &&
                std::system(("truncate -s 1M " + image_ + " && mke2fs -q -t ext2 -F " + image_ + " >/dev/null 2>&1")
                                .c_str()) == 0;
    }
    ~PluggedDisk() {
        unmount();
        for (const std::string& device : devices_) (void)std::system(("losetup -d " + device).c_str());
    }
    bool made() const { return made_; }
    // Attached to a loop device of its own (another one each time) and mounted at `folder`.
    bool plugIn(const std::string& folder) {
        const std::optional<std::string> device = outputOf("losetup -f --show " + image_);
        if (!device) return false;
        devices_.push_back(*device);
        mountedAt_ = folder;
        return std::system(("mount " + *device + " " + folder).c_str()) == 0;
    }
    bool unmount() {
        if (mountedAt_.empty()) return true;
        const bool done = std::system(("umount " + mountedAt_).c_str()) == 0;
        if (done) mountedAt_.clear();
        return done;
    }

private:
    std::string image_;
    bool made_ = false;
    std::vector<std::string> devices_;
    std::string mountedAt_;
};

// A vault on a USB disk: unplugged, a write gets nothing into the bare folder; plugged in again it comes back on
// another device, and as the same file system the write goes through.
TEST_F(ReplaceFileTest, AWriteGoesToItsFileSystemBackOnAnotherDevice) {
    PluggedDisk disk(dir / "disk.img");
    const fs::path vault = dir / "usb", note = vault / "note.md";
    fs::create_directories(vault);
    if (!disk.made() || !disk.plugIn(vault.string())) GTEST_SKIP() << "no loop-mounted disk can be made here";
    writeFileAtomically(note.string(), "old", 0644);
    const std::optional<std::uint64_t> fileSystem = fileSystemOf(note.string());
    const dev_t device = statOf(note).st_dev;
    ASSERT_TRUE(fileSystem);
    ReplaceChecks checks;
    checks.fileSystem = fileSystem;
    const std::string newText = "new";

    ASSERT_TRUE(disk.unmount());
    EXPECT_THROW(replaceFileAtomically(note.string(), whole(newText), checks), OnAnotherFileSystem);
    EXPECT_TRUE(fs::is_empty(vault));
    ASSERT_TRUE(disk.plugIn(vault.string()));
    ASSERT_NE(statOf(note).st_dev, device) << "the disk came back on the same device: the test proves nothing";
    EXPECT_TRUE(replaceFileAtomically(note.string(), whole(newText), checks));
    EXPECT_EQ(readFile(note.string()), "new");
}

#if defined(__x86_64__)
// A save run by another process and held by the test at a step of its own: between its sync and its rename (a
// note with one name), or between making its copy and locking it (a note with two names, whose copy mkostemp
// makes). A clearing of leftovers meanwhile, as another instance makes it when it opens a note of the folder,
// takes nothing, tells nothing and leaves the save's file where it is; let go, the save ends as if nothing had
// happened.
TEST_F(ReplaceFileTest, AClearingOfLeftoversLeavesASaveStillUnderWayAlone) {
    const auto answer = [](long result) { return result < 0 ? -static_cast<long>(errno) : result; };
    const struct {
        const char* name;
        bool secondName;
        long call;
        std::optional<unsigned long> secondArgument;
        test::CaughtCall make;  // the held call, made its own way once let go
    } cases[] = {
        {"held between its sync and its rename", false, SYS_rename, std::nullopt,
         [&](const test::CallArguments& a) {
             return answer(::syscall(SYS_renameat2, AT_FDCWD, a[0], AT_FDCWD, a[1], 0));
         }},
        {"held between making its copy and locking it", true, SYS_flock, LOCK_EX,
         [&](const test::CallArguments& a) { return answer(::syscall(SYS_flock, a[0], LOCK_EX | LOCK_NB)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path note = freshNote("the old text", c.secondName);
        const std::set<std::string> before = hiddenFiles(dir);

        test::StopPoint held;
        test::ChildProcess writer(
            [&] {
                held.inChild();
                return test::catchSystemCall(c.call, c.secondArgument, [&](const test::CallArguments& a) {
                    held.stopHere();
                    return c.make(a);
                });
            },
            [&] { replaceFileAtomically(note.string(), "the new text"); });
        ASSERT_TRUE(writer.started());
        held.inTest();
        ASSERT_TRUE(held.reached(writer.pidfd()));
        const std::set<std::string> during = hiddenFiles(dir);
        ASSERT_EQ(during.size(), before.size() + 1) << "the save's file is not beside the note";

        KeptTexts kept;
        EXPECT_TRUE(finishInterruptedWrites(dir.string(), kept.keeper()).empty());
        EXPECT_EQ(hiddenFiles(dir), during) << "the save's file was taken";
        EXPECT_EQ(kept.texts.size(), 0u);

        held.letGo();
        const std::optional<int> status = writer.wait();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "the save failed: " << *status;
        EXPECT_EQ(readFile(note.string()), "the new text");
        EXPECT_EQ(hiddenFiles(dir), before);
    }
}
#endif

// Notes of a dated series share long beginnings of their names: a save of one of them cut off before its rename
// is named after its own note and kept under that note's name. A leftover of an older build, whose name says only
// the beginning of its note's name, is named after its note where one note's name begins so; beside several, it is
// kept under its own name and every one of them is named.
TEST_F(ReplaceFileTest, ALeftoverIsNamedAfterItsOwnNoteAmongNotesWhoseNamesBeginAlike) {
    const std::string teamA = "Meeting notes 2025-12-01 with team A.md";
    const std::string teamB = "Meeting notes 2025-12-01 with team B.md";
    // An older build's leftover of either note: the first 32 bytes of the name and the mark, then mkostemp's ending.
    const std::string older = ".Meeting notes 2025-12-01 with te.ombrel-save-Ab12Cd";
    const struct {
        const char* name;
        std::string savedInto;  // the note a save killed before its rename was writing; none: the older leftover
        bool bothNotes;
        std::string named;               // the file the answer names
        std::vector<std::string> oneOf;  // and the notes it may be of
    } cases[] = {
        {"a cut-off save of team A's note", teamA, true, teamA, {}},
        {"a cut-off save of team B's note", teamB, true, teamB, {}},
        {"an older build's leftover beside both notes", "", true, older, {teamA, teamB}},
        {"an older build's leftover beside one of them", "", false, teamA, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        writeFileAtomically((dir / teamA).string(), "team A's notes", 0644);
        if (c.bothNotes) writeFileAtomically((dir / teamB).string(), "team B's notes", 0644);
        if (c.savedInto.empty())
            writeFileAtomically((dir / older).string(), "the text being saved", 0600);
        else
            leftoverOfASaveKilledBeforeItsRename(dir / c.savedInto, "the text being saved");

        KeptTexts kept;
        const std::vector<InterruptedWrite> found = finishInterruptedWrites(dir.string(), kept.keeper());
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].file, (dir / c.named).string());
        EXPECT_EQ(told(found[0]), "kept as kept-1");
        std::vector<std::string> oneOf = found[0].oneOf;
        std::sort(oneOf.begin(), oneOf.end());
        std::vector<std::string> expected;
        for (const std::string& name : c.oneOf) expected.push_back((dir / name).string());
        EXPECT_EQ(oneOf, expected);
        ASSERT_EQ(kept.texts.size(), 1u);
        EXPECT_EQ(kept.texts[0].first, (dir / c.named).string()) << "kept under another note's name";
        EXPECT_EQ(kept.texts[0].second, "the text being saved");
        EXPECT_EQ(hiddenFiles(dir), std::set<std::string>{});
    }
}

#if defined(__x86_64__)
// Smaller faults of the clearing. An empty leftover of the writer's own (a save killed right after its file was
// made, or one of an empty text) goes without a word. A copy beside a record that cannot be read is kept and named
// like any leftover, and the record goes with it.
TEST_F(ReplaceFileTest, AnEmptyLeftoverGoesSilentlyAndACopyBesideAnUnreadableRecordIsKept) {
    const struct {
        const char* name;
        bool secondName;
        std::function<std::optional<int>(const fs::path& note)> cut;
        std::function<void()> change;  // after the cut
        std::vector<std::string> told;
        std::vector<std::string> kept;
    } cases[] = {
        {"a copy killed before anything was written into it", true,
         [](const fs::path& note) {
             return test::runKilledPartWayThroughWrite(0, 0, [&] { replaceFileAtomically(note.string(), "new"); });
         },
         nullptr, {}, {}},
        {"a save of an empty text killed before its rename", false,
         [](const fs::path& note) {
             return test::runKilledAtSystemCall(SYS_rename, [&] { replaceFileAtomically(note.string(), ""); });
         },
         nullptr, {}, {}},
        {"a copy beside a record that cannot be read", true,
         [](const fs::path& note) {
             return beforeTheNoteIsTouched([&] { replaceFileAtomically(note.string(), "the new text"); });
         },
         [&] {
             for (const std::string& name : hiddenFiles(dir))
                 if (name.ends_with(".in-place")) writeInto(dir / name, "not a record");
         },
         {"kept as kept-1"}, {"the new text"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path note = freshNote("the old text", c.secondName);
        const std::optional<int> status = c.cut(note);
        ASSERT_TRUE(status && WIFSIGNALED(*status)) << (status ? *status : -1);
        ASSERT_FALSE(hiddenFiles(dir).empty()) << "the cut left nothing";
        if (c.change) c.change();

        KeptTexts kept;
        std::vector<std::string> said;
        for (const InterruptedWrite& write : finishInterruptedWrites(dir.string(), kept.keeper())) {
            said.push_back(told(write));
            EXPECT_EQ(write.file, note.string());
        }
        EXPECT_EQ(said, c.told);
        EXPECT_EQ(kept.keptTexts(), c.kept);
        EXPECT_EQ(readFile(note.string()), "the old text");
        EXPECT_EQ(hiddenFiles(dir), std::set<std::string>{});
    }
}
#endif

// The largest memory this process has held since the last reset, or none where it cannot be told.
std::optional<std::uint64_t> peakMemorySinceReset(bool reset) {
    if (reset) {
        const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
        const bool done = fd >= 0 && ::write(fd, "5", 1) == 1;
        if (fd >= 0) ::close(fd);
        if (!done) return std::nullopt;
    }
    const std::string status = readFile("/proc/self/status");
    const std::size_t at = status.find("VmHWM:");
    if (at == std::string::npos) return std::nullopt;
    return std::stoull(status.substr(at + 6)) * 1024;
}

// A large leftover that its note holds is compared with the note a piece at a time, their sizes first: neither is
// held whole in memory, as the window's thread would when a note opens.
TEST_F(ReplaceFileTest, ALargeLeftoverIsComparedWithItsNoteAPieceAtATime) {
    constexpr std::uint64_t kSize = 256u << 20;
    const fs::path note = dir / "note.md";
    writeFileAtomically(note.string(), "the text", 0644);
    const fs::path leftover = leftoverOfASaveKilledBeforeItsRename(note, "the text");
    // Both grown alike, without taking the disk's room: the rest reads as zeros.
    ASSERT_EQ(::truncate(note.c_str(), kSize), 0);
    ASSERT_EQ(::truncate(leftover.c_str(), kSize), 0);
    if (!peakMemorySinceReset(true)) GTEST_SKIP() << "this system does not tell the peak memory";

    KeptTexts kept;
    EXPECT_TRUE(finishInterruptedWrites(dir.string(), kept.keeper()).empty());
    const std::optional<std::uint64_t> peak = peakMemorySinceReset(false);
    ASSERT_TRUE(peak);
    const std::string status = readFile("/proc/self/status");
    const std::uint64_t now = std::stoull(status.substr(status.find("VmRSS:") + 6)) * 1024;
    EXPECT_LT(*peak, now + (64u << 20)) << "the clearing held " << (*peak - now) / (1 << 20) << " MB more";
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(fs::file_size(note), kSize);
}

#if defined(__x86_64__)
// The writer's version before the mark named an in-place write's copy and record ".<start of the name>.XXXXXX"
// and ".<...>.XXXXXX.in-place", as another program may name a file of its own. Such a record is taken for a cut-off
// write only when its heading, its note's identity and its copy's digest all agree: the write is then finished as a
// marked one is. Otherwise nothing of it is touched or told.
TEST_F(ReplaceFileTest, AnInPlaceWriteCutOffByTheWritersVersionBeforeTheMarkIsFinished) {
    const std::string oldText(20000, 'o'), newText(12000, 'n');
    const std::string mixed = newText + oldText.substr(12000);
    const std::string theirs = "another file, renamed over the note\n";
    const struct {
        const char* name;
        std::function<void(const fs::path& note, const fs::path& copy)> change;
        std::vector<std::string> told;
        std::string expected;
        std::size_t entries;
    } cases[] = {
        {"as that version left it", nullptr, {"finished, before kept as kept-1"}, newText, 2},
        {"another file renamed over the note since",
         [&](const fs::path& note, const fs::path&) {
             writeFileAtomically((dir / "incoming").string(), theirs, 0644);
             fs::rename(dir / "incoming", note);
         },
         {}, theirs, 4},
        {"its copy not whole", [](const fs::path&, const fs::path& copy) { fs::resize_file(copy, 100); }, {}, mixed,
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path note = freshNote(oldText, true);
        const std::optional<int> status =
            beforeTheCutToLength([&] { replaceFileAtomically(note.string(), newText); });
        ASSERT_TRUE(status && WIFSIGNALED(*status));
        ASSERT_EQ(readFile(note.string()), mixed);
        // Named as that version named them; the record's text is the same.
        const fs::path marked = copyBeside(note);
        const fs::path copy = dir / ".note.md.Ab12Cd";
        fs::rename(marked, copy);
        fs::rename(marked.string() + ".in-place", copy.string() + ".in-place");
        if (c.change) c.change(note, copy);
        const std::uintmax_t copySize = fs::file_size(copy);
        const FileEvents copyEvents(copy);
        ASSERT_TRUE(copyEvents.watching());

        KeptTexts kept;
        std::vector<std::string> said;
        for (const InterruptedWrite& write : finishInterruptedWrites(dir.string(), kept.keeper()))
            said.push_back(told(write));
        EXPECT_EQ(said, c.told);
        EXPECT_EQ(runs(readFile(note.string())), runs(c.expected));
        EXPECT_EQ(entries(), c.entries);
        if (!c.told.empty()) {
            EXPECT_EQ(runs(kept.keptTexts()), runs(std::vector<std::string>{mixed}));
            EXPECT_EQ(runs(readFile((dir / "other.md").string())), runs(newText));
            continue;
        }
        EXPECT_EQ(kept.texts.size(), 0u);
        EXPECT_EQ(fs::file_size(copy), copySize);
        // Beside a note that is another file now, its copy is not even opened.
        if (c.expected == theirs) EXPECT_EQ(copyEvents.seen(), "");
    }
}
#endif

}  // namespace
}  // namespace ombrel::sys
