#include "core/sys/AtomicFile.h"
#include "tests/support/FileSystemConditions.h"
#include "tests/support/KilledAtSystemCall.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/ucontext.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <system_error>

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

// A write in place killed between its steps, then a start that finishes it: a file whose whole new content was
// kept beside it gets that content under every name; one killed before its copy was whole keeps its old content,
// and a copy that is no longer what was written is never written over the file, nor one over a file written again
// since. A second look finds nothing.
TEST_F(ReplaceFileTest, AWriteInPlaceKilledPartWayIsFinishedFromItsWholeCopy) {
    const std::string oldText = std::string(20000, 'o'), newText = std::string(5000, 'n');
    const struct {
        const char* name;
        long killedAt;
        std::function<void(const std::string& copy)> afterCrash;
        std::string expected;  // the note once finished
        bool restored;
    } cases[] = {
        {"killed before the note is cut to length", SYS_ftruncate, nullptr, newText, true},
        {"killed while the copy is synced", SYS_fsync, nullptr, oldText, false},
        {"killed before the cut, the copy shortened since", SYS_ftruncate,
         [](const std::string& copy) { ASSERT_EQ(::truncate(copy.c_str(), 100), 0); },
         newText + std::string(15000, 'o'), false},
        {"killed before the cut, the note written again an hour later", SYS_ftruncate,
         [this](const std::string&) {
             const struct timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 3600, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "note.md").c_str(), later, 0), 0);
         },
         newText + std::string(15000, 'o'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir / "elsewhere");
        const fs::path note = dir / "note.md", other = dir / "elsewhere" / "other.md";
        writeFileAtomically(note.string(), oldText, 0644);
        fs::create_hard_link(note, other);

        const std::optional<int> status =
            test::runKilledAtSystemCall(c.killedAt, [&] { replaceFileAtomically(note.string(), newText); });
        ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSYS) << (status ? *status : -1);
        if (c.killedAt == SYS_ftruncate) ASSERT_EQ(readFile(note.string()), newText + std::string(15000, 'o'));
        std::string copy;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".note.md.") && !name.ends_with(".in-place")) copy = entry.path().string();
        }
        if (c.afterCrash) c.afterCrash(copy);

        const std::vector<InterruptedWrite> found = finishInterruptedWrites(dir.string());
        if (c.killedAt == SYS_ftruncate) {
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].file, note.string());
            EXPECT_EQ(found[0].keptIn, copy);
            EXPECT_EQ(found[0].restored, c.restored);
        } else {
            EXPECT_TRUE(found.empty());
        }
        EXPECT_EQ(readFile(note.string()), c.expected);
        EXPECT_EQ(readFile(other.string()), c.expected);
        EXPECT_EQ(statOf(note).st_nlink, 2u);
        // A copy that was not written over the note stays for the user; nothing else is left.
        EXPECT_EQ(entries(), c.restored ? 2u : 3u);
        EXPECT_TRUE(finishInterruptedWrites(dir.string()).empty());
    }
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

}  // namespace
}  // namespace ombrel::sys
