// The probe's search and fetch commands, run as a real process under a private HOME.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/TempDir.h"

namespace ombrel {
namespace {

using nlohmann::json;

// Runs the probe and parses its standard output. Error output is dropped so that it cannot mix
// with the JSON; output that is not JSON makes the parse throw, which fails the test.
json probe(const std::string& arguments, int* status = nullptr) {
    return json::parse(test::runCommand(std::string(OMBREL_PROBE_PATH) + " " + arguments + " 2>/dev/null", status));
}

TEST(SearchProbe, GroupedAndFlatSearchOfAnIndexedVault) {
    test::ScopedHome home;
    test::TempDir vault;
    // Here "map" occurs only inside the file name; in the other note it occurs only in the text,
    // once on each of two lines.
    vault.write("roadmap.md", "plans");
    vault.write("trip.md", "a road and a map\nanother map");
    const auto v = test::shellQuote(vault.path());
    int status = -1;
    // Each call is a process of its own, so the searches below depend on the index this one leaves
    // on disk.
    probe("index " + v, &status);
    ASSERT_EQ(status, 0);

    auto grouped = probe("grouped " + v + " map", &status)["groups"];
    EXPECT_EQ(status, 0);
    ASSERT_EQ(grouped.size(), 2u);
    EXPECT_EQ(grouped[0]["file"]["path"], "roadmap.md");
    EXPECT_EQ(grouped[0]["matchesFilename"], true);
    // The largest finite double: the rank of a note that matches by name alone and has no
    // excerpts.
    EXPECT_EQ(grouped[0]["relevanceRank"].get<double>(), 1.7976931348623157e308);
    EXPECT_EQ(grouped[0]["excerpts"].size(), 0u);
    EXPECT_EQ(grouped[1]["file"]["path"], "trip.md");
    EXPECT_EQ(grouped[1]["vaultRootURL"], vault.path());
    EXPECT_EQ(grouped[1]["excerpts"], json::parse(R"([{"lineNumber":1,"contextLine":"a road and a map"},
                                                        {"lineNumber":2,"contextLine":"another map"}])"));

    // The double quotes are part of the query, as the shell quoting keeps them. The two words
    // still match apart from each other, and the single word "roadmap" does not match.
    auto flat = probe("search " + v + " " + test::shellQuote("\"road map\""), &status)["results"];
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_EQ(flat[0]["snippet"], "a <b>road</b> and a <b>map</b>\nanother <b>map</b>");
}

TEST(SearchProbe, IndexReportsItsPassAndFullHashesEverything) {
    test::ScopedHome home;
    test::TempDir vault;
    vault.write("a.md", "one");
    vault.write("b.md", "two");
    const auto v = test::shellQuote(vault.path());
    int status = -1;
    auto first = probe("index " + v, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(first["pass"]["notesWritten"], 2);
    EXPECT_EQ(first["files"].size(), 2u);
    // Nothing changed since the first run, so a normal pass would have reason to skip both notes;
    // reading them again finds equal contents and writes nothing.
    auto full = probe("index " + v + " --full", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(full["pass"]["notesRead"], 2) << "every note read, whatever was recorded";
    EXPECT_EQ(full["pass"]["notesWritten"], 0);
}

TEST(SearchProbe, FetchReportsTheFetcherError) {
    test::ScopedHome home;
    int status = -1;
    // The space makes the URL invalid. A failing command still prints JSON, so the helper can
    // parse it, and the failure shows in both the exit status and the error field.
    auto out = probe("fetch " + test::shellQuote("https://example.com/with space"), &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out["error"], "URL is not valid");
}

}  // namespace
}  // namespace ombrel
