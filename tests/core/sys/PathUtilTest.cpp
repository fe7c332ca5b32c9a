/*
 * Pins down the path rules with tables of inputs and expected results. Some functions work on the
 * text alone, while others ask the file system about links and existing items, so their tests
 * build real folders first. The data path tests replace the home folder for their duration and
 * check the locations derived from it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/sys/DataPaths.h"
#include "core/sys/PathUtil.h"
#include "tests/support/TempDir.h"

using namespace ombrel;
namespace fs = std::filesystem;

TEST(PathUtil, StandardizeIsLexical) {
    // None of these paths has to exist. A ".." at the root is dropped, so "/a/../.." ends as "/".
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"/a/b/../c/./d/", "/a/c/d"}, {"/a//b", "/a/b"}, {"/a/b/", "/a/b"}, {"/..", "/"},
                 {"/", "/"},                   {"/a/../..", "/"}, {"/é/x", "/é/x"}};
    for (auto c : cases) EXPECT_EQ(sys::standardizePath(c.in), c.out) << c.in;
    // A relative path is taken from the current directory.
    EXPECT_EQ(sys::standardizePath("rel/x"), sys::standardizePath(fs::current_path().string() + "/rel/x"));
}

TEST(PathUtil, ContainmentIsByWholeComponents) {
    // "/n2/a.md" begins with the text "/n" but lies outside it, since the match must end at a
    // separator. A path outside the root comes back unchanged, and the root itself gives an empty
    // relative path.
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
    // link becomes real, then the missing "new" and the ".." after it cancel out. The expected
    // values need a temporary folder whose own path contains no links.
    EXPECT_EQ(sys::resolvedPath(dir / "link/new/../note.md"), dir / "real/note.md");
    EXPECT_EQ(sys::resolvedPath(dir / "missing/a"), dir / "missing/a");
}

TEST(DataPaths, DerivedFromHomeAndFoldersArePrivate) {
    test::ScopedHome home;
    EXPECT_EQ(sys::dataRoot(), home.path() + "/.local/share");
    EXPECT_EQ(sys::appIndexDirectory(), home.path() + "/.local/share/com.holtrig.parvane/indexes");
    sys::createPrivateDirectories(sys::appIndexDirectory());
    // The mask leaves the nine permission bits, so a set-group-ID or sticky bit does not matter.
    EXPECT_EQ(fs::status(sys::appIndexDirectory()).permissions() & fs::perms::all, fs::perms::owner_all);
    for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_FALSE(sys::isValidBundleId(bad)) << bad;
    // The explicit length keeps the zero byte in the view; the bare literal would end at "a".
    EXPECT_FALSE(sys::isValidBundleId(std::string_view("a\0b", 3)));
    EXPECT_TRUE(sys::isValidBundleId("com.holtrig.parvane"));
}

TEST(PathUtil, FileURLPathAndJoining) {
    struct {
        const char* in;
        // Only trailing slashes go; "." and ".." components stay, unlike in standardizePath.
        const char* out;
    } urlPaths[] = {{"/a/b/", "/a/b"}, {"/a/./b/..//", "/a/./b/.."}, {"/", "/"}, {"//", "/"}, {"/a", "/a"}};
    for (auto c : urlPaths) EXPECT_EQ(sys::fileURLPath(c.in), c.out) << c.in;
    EXPECT_EQ(sys::fileURLPath("rel/x/"), fs::current_path().string() + "/rel/x");

    struct {
        const char* directory;
        const char* relative;
        // A slash is added only if the directory does not end in one. An empty relative part still
        // leaves "/n/".
        const char* joined;
    } joins[] = {{"/n", "a/b.md", "/n/a/b.md"}, {"/", "a.md", "/a.md"}, {"/n/", "a.md", "/n/a.md"}, {"/n", "", "/n/"}};
    for (auto c : joins) EXPECT_EQ(sys::appendingPathComponent(c.directory, c.relative), c.joined) << c.directory;
}

TEST(PathUtil, PhysicalPathResolvesLinksAsTheKernelDoes) {
    test::TempDir dir;
    fs::create_directories(dir / "real/sub");
    fs::create_directory_symlink(dir / "real/sub", dir / "link");
    // Working on the text alone would turn "link/../x.md" into x.md beside the link. Here the link
    // is resolved first, so ".." leads from real/sub to real. Missing components are no error, and
    // a ".." after one just removes it.
    struct {
        std::string in;
        std::string out;
    } cases[] = {
        {dir / "link", dir / "real/sub"},
        {dir / "link/../x.md", dir / "real/x.md"},  // ".." applies to the link's target
        {dir / "link/new/../x.md", dir / "real/sub/x.md"},
        {dir / "missing/a/../b", dir / "missing/b"},
        {dir / "real//sub/./", dir / "real/sub"},
        {"/", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(sys::physicalPath(c.in), c.out) << c.in;
}

TEST(DataPaths, HelperLooksInTheSandboxedAppFolderFirst) {
    test::ScopedHome home;
    const std::string id = "com.test.parvane";
    const std::string sandbox = home.path() + "/.var/app/" + id + "/data/" + id;
    const std::string native = home.dataRoot() + "/" + id;
    EXPECT_EQ(sys::helperVaultListPath(id), native + "/vaults.json");
    EXPECT_EQ(sys::helperIndexDirectory(id), native + "/indexes");

    // Creates a folder named vaults.json, which is enough for the sandbox path to win.
    fs::create_directories(sandbox + "/vaults.json");  // any item counts for the vault list
    fs::create_directories(sandbox);
    EXPECT_EQ(sys::helperVaultListPath(id), sandbox + "/vaults.json");
    test::TempDir scratch;
    // The rename works only while both temporary folders are on the same file system.
    fs::rename(scratch.write("indexes", ""), sandbox + "/indexes");  // a file is not an index folder
    EXPECT_EQ(sys::helperIndexDirectory(id), native + "/indexes");
    fs::remove(sandbox + "/indexes");
    fs::create_directory(sandbox + "/indexes");
    // The answer changes within one process, so the lookup must check the disk on each call and
    // not keep an earlier result.
    EXPECT_EQ(sys::helperIndexDirectory(id), sandbox + "/indexes");
}
