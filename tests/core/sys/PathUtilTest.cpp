#include <gtest/gtest.h>

#include <filesystem>

#include "core/sys/DataPaths.h"
#include "core/sys/PathUtil.h"
#include "tests/support/TempDir.h"

using namespace ombrel;
namespace fs = std::filesystem;

TEST(PathUtil, StandardizeIsLexical) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"/a/b/../c/./d/", "/a/c/d"}, {"/a//b", "/a/b"}, {"/a/b/", "/a/b"}, {"/..", "/"},
                 {"/", "/"},                   {"/a/../..", "/"}, {"/é/x", "/é/x"}};
    for (auto c : cases) EXPECT_EQ(sys::standardizePath(c.in), c.out) << c.in;
    EXPECT_EQ(sys::standardizePath("rel/x"), sys::standardizePath(fs::current_path().string() + "/rel/x"));
}

TEST(PathUtil, ContainmentIsByWholeComponents) {
    struct {
        const char* path;
        const char* root;
        bool inside;
        const char* relative;
    } cases[] = {
        {"/n", "/n", true, ""},          {"/n/a.md", "/n", true, "a.md"}, {"/n2/a.md", "/n", false, "/n2/a.md"},
        {"/n/x/y", "/n", true, "x/y"},   {"/a", "/", true, "a"},          {"/", "/", true, ""},
        {"/m/a", "/n", false, "/m/a"},
    };
    for (auto c : cases) {
        EXPECT_EQ(sys::isInsideRoot(c.path, c.root), c.inside) << c.path << " in " << c.root;
        EXPECT_EQ(sys::pathRelativeTo(c.path, c.root), c.relative) << c.path << " in " << c.root;
    }
}

TEST(PathUtil, ResolvedPathFollowsLinksEvenBelowMissingComponents) {
    test::TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    EXPECT_EQ(sys::resolvedPath(dir / "link"), dir / "real");
    EXPECT_EQ(sys::resolvedPath(dir / "link/new/../note.md"), dir / "real/note.md");
    EXPECT_EQ(sys::resolvedPath(dir / "missing/a"), dir / "missing/a");
}

TEST(DataPaths, DerivedFromHomeAndFoldersArePrivate) {
    test::ScopedHome home;
    EXPECT_EQ(sys::dataRoot(), home.path() + "/.local/share");
    EXPECT_EQ(sys::appIndexDirectory(), home.path() + "/.local/share/com.holtrig.parvane/indexes");
    sys::createPrivateDirectories(sys::appIndexDirectory());
    EXPECT_EQ(fs::status(sys::appIndexDirectory()).permissions() & fs::perms::all, fs::perms::owner_all);
    for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_FALSE(sys::isValidBundleId(bad)) << bad;
    EXPECT_FALSE(sys::isValidBundleId(std::string_view("a\0b", 3)));
    EXPECT_TRUE(sys::isValidBundleId("com.holtrig.parvane"));
}
