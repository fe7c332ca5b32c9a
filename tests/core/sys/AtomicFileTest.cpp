#include "core/sys/AtomicFile.h"
#include "tests/support/FileSystemConditions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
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

}  // namespace
}  // namespace ombrel::sys
