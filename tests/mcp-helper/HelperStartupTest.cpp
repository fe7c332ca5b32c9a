/*
 * Checks how the helper's options are read from its arguments, how the vault list file is read,
 * and how an index database is named. Each test runs a table of inputs through one call and
 * compares the result, so a new case is one more row. The calls are made directly, without
 * starting the helper program.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/index/VaultIndex.h"
#include "mcp-helper/HelperStartup.h"
#include "tests/support/TempDir.h"

using namespace ombrel;
using namespace ombrel::mcp;

// Each flag is looked up on its own, so `--vault --test` gives the vault "--test" and also turns
// the report on. A flag in last place has no value and leaves the default. Matching is exact:
// `--VAULT`, `-test` and `--vault=/w` change nothing.
TEST(HelperOptions, FirstOccurrenceWinsAndTheValueIsTheNextArgument) {
    struct {
        std::vector<std::string> args;
        std::string bundleId;
        std::optional<std::string> vault;
        bool test;
    } cases[] = {
        {{"ParvaneMCP"}, "com.holtrig.parvane", std::nullopt, false},
        {{"P", "--bundle-id", "a.b", "--vault", "/v"}, "a.b", "/v", false},
        {{"P", "--vault", "/v1", "--vault", "/v2", "--bundle-id", "x", "--bundle-id", "y"}, "x", "/v1", false},
        {{"P", "--vault", "--test"}, "com.holtrig.parvane", "--test", true},
        {{"P", "--bundle-id", "a.b", "--test", "--vault"}, "a.b", std::nullopt, true},
        {{"P", "--bundle-id"}, "com.holtrig.parvane", std::nullopt, false},
        {{"P", "--VAULT", "/v", "-test", "--vault=/w"}, "com.holtrig.parvane", std::nullopt, false},
        {{"--vault", "/v"}, "com.holtrig.parvane", "/v", false},  // the program's own path is searched too
        {{"P", "--vault", "~/Notes"}, "com.holtrig.parvane", "~/Notes", false},
    };
    for (const auto& c : cases) {
        auto options = HelperOptions::parse(c.args);
        EXPECT_EQ(options.bundleId, c.bundleId) << c.args.back();
        EXPECT_EQ(options.vaultPath, c.vault) << c.args.back();
        EXPECT_EQ(options.testReport, c.test) << c.args.back();
    }
}

// One element of the wrong type voids the whole list, while an empty string is kept as a path.
// Broken, missing or unreadable input gives an empty list, not an exception.
TEST(HelperStartup, VaultListAcceptsOnlyAnArrayOfStrings) {
    test::TempDir dir;
    struct {
        const char* json;
        std::vector<std::string> paths;
    } cases[] = {
        {R"({"vaults":["\/a\/b","/c",""]})", {"/a/b", "/c", ""}},
        {R"({"other":1,"vaults":[]})", {}},
        {R"({"vaults":["/a",1]})", {}},
        {R"({"vaults":"/a"})", {}},
        {R"(["/a"])", {}},
        {R"({"vault":["/a"]})", {}},
        {R"({"vaults":["/a"])", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        std::string path = dir.write("vaults.json", c.json);
        EXPECT_EQ(readVaultList(path), c.paths) << c.json;
    }
    EXPECT_TRUE(readVaultList(dir / "missing.json").empty());
    EXPECT_TRUE(readVaultList(dir.path()).empty());  // a folder
}

// The first three spellings name one folder and must share a stem, or one vault would get several
// indexes. The stems are literals, so a change of naming that would orphan existing databases
// fails here.
TEST(HelperStartup, DatabaseNamesFollowTheStandardisedRootPath) {
    struct {
        const char* root;
        const char* stem;
    } cases[] = {
        {"/home/u/Notes", "b18c0200b4fc103ab78810f51010e25c"},
        {"/home/u/Notes/", "b18c0200b4fc103ab78810f51010e25c"},
        {"/home/u/./x/../Notes", "b18c0200b4fc103ab78810f51010e25c"},
        {"/home/u/My Notes", "02507d4a93d0cd0039afa5e694780db5"},
        {"/home/u/Caf\xC3\xA9", "e0971ed1f20cf4b4d2990939c0eb9121"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VaultIndex::databasePath(c.root, "/idx"), std::string("/idx/") + c.stem + ".sqlite") << c.root;
}
