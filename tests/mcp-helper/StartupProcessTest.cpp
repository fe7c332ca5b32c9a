// ParvaneMCP's start-up, run as the real program: its options, vault list, indexes and test report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/db/Connection.h"
#include "core/index/VaultIndex.h"
#include "tests/mcp-helper/HelperProcess.h"

using namespace ombrel;
using namespace ombrel::test;
namespace fs = std::filesystem;

namespace {

const std::string kNoVaults = "No vaults found. Either:\n  - Pass --vault <path> explicitly\n";
const std::string kNoIndexes =
    "Error: Could not open any vault indexes.\nMake sure Ombrel has been opened with these vaults at least once.\n";

std::string report(const std::string& root, int files, int tags) {
    return "Vault: " + root + "\n  Files indexed: " + std::to_string(files) + "\n  Tags: " + std::to_string(tags) + "\n";
}
std::string closing(int vaults) { return "OK \u2014 " + std::to_string(vaults) + " vault(s)\n"; }

}  // namespace

TEST(HelperStartup, TestReportListsEachOpenVault) {
    HelperFixture f;
    auto fromList = runHelper({"--bundle-id", f.kBundleId, "--test"});
    EXPECT_EQ(fromList.out, report(f.v1(), 3, 2) + closing(1));
    EXPECT_EQ(fromList.err, "");
    EXPECT_EQ(fromList.status, 0);

    auto firstVaultOnly = runHelper({"--bundle-id", f.kBundleId, "--vault", f.v1(), "--vault", f.v2(), "--test"});
    EXPECT_EQ(firstVaultOnly.out, report(f.v1(), 3, 2) + closing(1));

    // Duplicates in the vault list are served once; the order of the list is kept.
    f.writeVaultList(Json{{"vaults", {f.v2(), f.v1() + "/", f.v2(), f.v1()}}}.dump());
    auto merged = runHelper({"--bundle-id", f.kBundleId, "--test"});
    EXPECT_EQ(merged.out, report(f.v2(), 1, 1) + report(f.v1(), 3, 2) + closing(2));
}

TEST(HelperStartup, FailuresAreReportedOnStandardError) {
    HelperFixture f;
    struct {
        std::string vaultList;  // "" leaves no vault list file
        std::vector<std::string> extra;
        std::string err;
    } cases[] = {
        {R"({"vaults":[]})", {}, kNoVaults},
        {Json{{"vaults", {f.v1(), 1}}}.dump(), {}, kNoVaults},
        {"", {}, kNoVaults},
        {R"({"vaults":["/"]})", {"--vault", f.root / "missing"}, "Error: No vault paths exist on disk.\n"},
        {Json{{"vaults", {f.root / "missing", ""}}}.dump(), {}, "Error: No vault paths exist on disk.\n"},
        {R"({"vaults":[]})", {"--bundle-id", "../../.ssh"}, "Error: Invalid bundle identifier: ../../.ssh\n"},
    };
    for (const auto& c : cases) {
        fs::remove(f.dataFolder() + "/vaults.json");
        if (!c.vaultList.empty()) f.writeVaultList(c.vaultList);
        std::vector<std::string> args = c.extra;
        if (std::find(args.begin(), args.end(), "--bundle-id") == args.end()) {
            args.insert(args.begin(), f.kBundleId);
            args.insert(args.begin(), "--bundle-id");
        }
        auto outcome = runHelper(args);
        EXPECT_EQ(outcome.err, c.err) << c.vaultList;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.status, 1);
    }
    EXPECT_FALSE(fs::exists(f.home.path() + "/.ssh"));

    // The index folder cannot be made: a file stands in its place.
    fs::rename(f.dataFolder() + "/indexes", f.root / "moved");
    f.root.write("placeholder", "");
    fs::rename(f.root / "placeholder", f.dataFolder() + "/indexes");
    auto outcome = runHelper({"--bundle-id", f.kBundleId, "--vault", f.v1()});
    EXPECT_TRUE(outcome.err.starts_with("Warning: Cannot open index for " + f.v1() + ": ")) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with("\n" + kNoIndexes)) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 3);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.status, 1);
}

TEST(HelperStartup, OneVaultFailingLeavesTheOthersServed) {
    HelperFixture f;
    // A folder where V2's database file belongs makes only V2 fail.
    std::string indexes = f.dataFolder() + "/indexes";
    fs::remove(VaultIndex::databasePath(f.v2(), indexes));
    fs::create_directory(VaultIndex::databasePath(f.v2(), indexes));
    f.writeVaultList(Json{{"vaults", {f.v2(), f.v1()}}}.dump());
    auto outcome = runHelper({"--bundle-id", f.kBundleId, "--test"});
    EXPECT_TRUE(outcome.err.starts_with("Warning: Cannot open index for " + f.v2() + ": ")) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1);
    EXPECT_EQ(outcome.out, report(f.v1(), 3, 2) + closing(1));
    EXPECT_EQ(outcome.status, 0);
}

// With one garbled page the report said "OK" with the counts of an empty index. SQLite's quick check runs
// first: a damaged index is reported with its problem and fails the test.
TEST(HelperStartup, TestReportFailsOnADamagedIndex) {
    HelperFixture f;
    const std::string database = VaultIndex::databasePath(f.v1(), f.dataFolder() + "/indexes");
    std::int64_t page = 0, pageSize = 0;
    {
        db::Connection c(database);
        page = *c.scalarInteger("SELECT rootpage FROM sqlite_master WHERE name = 'files'");
        pageSize = *c.scalarInteger("PRAGMA page_size");
    }
    {
        std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp((page - 1) * pageSize);
        file.write(std::string(64, '\xA5').data(), 64);
    }
    auto outcome = runHelper({"--bundle-id", f.kBundleId, "--test"});
    EXPECT_TRUE(outcome.out.starts_with("Vault: " + f.v1() + "\n  Index damaged: ")) << outcome.out;
    EXPECT_TRUE(outcome.out.ends_with("\nFAILED \u2014 1 of 1 vault index(es) damaged\n")) << outcome.out;
    EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 3);
    EXPECT_EQ(outcome.status, 1);
}

TEST(HelperStartup, OptionsAndPathsAsGiven) {
    HelperFixture f;
    auto vaultLast = runHelper({"--bundle-id", f.kBundleId, "--test", "--vault"});
    EXPECT_EQ(vaultLast.out, report(f.v1(), 3, 2) + closing(1));

    // "--bundle-id" last: the default id, whose vault list does not exist here.
    auto idLast = runHelper({"--test", "--bundle-id"});
    EXPECT_EQ(idLast.err, kNoVaults);
    EXPECT_EQ(idLast.status, 1);

    auto relative = runHelper({"--bundle-id", f.kBundleId, "--vault", "V1", "--test"}, f.root.path());
    EXPECT_EQ(relative.out, report(f.v1(), 3, 2) + closing(1));

    auto dotted = runHelper({"--bundle-id", f.kBundleId, "--vault", "./V1/", "--test"}, f.root.path());
    EXPECT_EQ(dotted.out, report(f.root / "./V1", 3, 2) + closing(1));

    auto tilde = runHelper({"--bundle-id", f.kBundleId, "--vault", "~/V1", "--test"}, f.root.path());
    EXPECT_EQ(tilde.err, "Error: No vault paths exist on disk.\n");

    // A file passes the existence test and gets an empty index of its own.
    auto file = runHelper({"--bundle-id", f.kBundleId, "--vault", f.v1() + "/Journal.md", "--test"});
    EXPECT_EQ(file.out, report(f.v1() + "/Journal.md", 0, 0) + closing(1));
    EXPECT_EQ(file.status, 0);

    // "--vault --test": the path "--test" (missing here) and the test report.
    auto testAsVault = runHelper({"--bundle-id", f.kBundleId, "--vault", "--test"});
    EXPECT_EQ(testAsVault.err, "Error: No vault paths exist on disk.\n");
}

TEST(HelperStartup, SandboxedAppFolderIsLookedAtFirst) {
    HelperFixture f;
    std::string sandbox = f.home.path() + "/.var/app/" + f.kBundleId + "/data/" + f.kBundleId;
    fs::create_directories(sandbox);
    std::ofstream(sandbox + "/vaults.json") << Json{{"vaults", {f.root / "missing"}}}.dump();
    auto listWins = runHelper({"--bundle-id", f.kBundleId, "--test"});
    EXPECT_EQ(listWins.err, "Error: No vault paths exist on disk.\n");
    EXPECT_EQ(listWins.status, 1);

    // An index folder in the sandbox is used even though the vault list came from elsewhere.
    fs::remove(sandbox + "/vaults.json");
    fs::create_directory(sandbox + "/indexes");
    auto sandboxIndex = runHelper({"--bundle-id", f.kBundleId, "--test"});
    EXPECT_EQ(sandboxIndex.out, report(f.v1(), 0, 0) + closing(1));
    EXPECT_TRUE(fs::exists(VaultIndex::databasePath(f.v1(), sandbox + "/indexes")));
}
