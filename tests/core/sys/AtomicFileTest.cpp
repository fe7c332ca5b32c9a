#include "core/sys/AtomicFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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

}  // namespace
}  // namespace ombrel::sys
