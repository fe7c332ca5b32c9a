// ParvaneMCP against the official MCP TypeScript SDK client, the peer real hosts are built on.
#include <gtest/gtest.h>

#include "core/db/Pool.h"
#include "core/index/VaultIndex.h"
#include "tests/mcp-helper/HelperProcess.h"

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Runs client.mjs under Node with a single JSON argument holding the server's command, its
// arguments and the URI to read, then parses what the client prints. The shell quoting keeps that
// JSON one argument. A non-zero exit is recorded without stopping, so output that is not JSON then
// throws from the parse and ends the test.
Json runClient(const std::vector<std::string>& serverArguments, const std::string& readUri = {}) {
    Json config = {{"command", PARVANE_MCP_PATH}, {"args", serverArguments}, {"readUri", readUri}};
    int status = -1;
    std::string out = runCommand("cd " + shellQuote(INTEROP_CLIENT_DIR) + " && " + shellQuote(NODE_EXECUTABLE) +
                                     " client.mjs " + shellQuote(config.dump()),
                                 &status);
    EXPECT_EQ(status, 0) << out;
    return Json::parse(out);
}

}  // namespace

TEST(SdkInterop, ListsAndReadsNotesThenExitsWhenTheClientCloses) {
    HelperFixture f;
    // Encoded by hand, to be independent of the server's own encoder: %C3%A9 is the two UTF-8
    // bytes of é, %20 a space, and %23 the # that would otherwise begin a fragment.
    std::string third = "ombrel://note/" + f.v1() + "/Caf%C3%A9%20notes/a%20b%23c.md";
    Json seen = runClient({"--bundle-id", f.kBundleId}, third);
    EXPECT_EQ(seen["protocolVersion"], "2025-11-25");
    EXPECT_EQ(seen["serverInfo"], (Json{{"name", "parvane"}, {"version", "1.0.0"}}));
    EXPECT_EQ(seen["capabilities"]["resources"], (Json{{"subscribe", false}, {"listChanged", false}}));
    EXPECT_EQ(seen["resourceCount"], 3);
    EXPECT_EQ(seen["pages"], 1);
    EXPECT_EQ(seen["first"]["name"], "Journal");
    EXPECT_EQ(seen["last"]["uri"], third);
    EXPECT_EQ(seen["readText"], "Hello world\n");
    // It left by itself, in time, before the client's SIGTERM.
    EXPECT_EQ(seen["exitCode"], 0);
    EXPECT_EQ(seen["exitSignal"], nullptr);
    EXPECT_LT(seen["exitMs"].get<double>(), 2000.0);
    EXPECT_EQ(seen["errors"], Json::array());
    EXPECT_EQ(seen["stderr"], "");
}

TEST(SdkInterop, HundredThousandNotesListWithoutLosingTheConnection) {
    ScopedHome home;
    TempDir vault;
    const int kNotes = 100000;
    {
        // Constructed before the pool writes, so that the files table is there; the block closes
        // both before the client starts the server.
        VaultIndex index(vault.path(), home.dataRoot() + "/com.test.parvane/indexes");
        db::Pool(index.databaseFile()).write([&](db::Connection& c) {
            // Only rows are made, no note files. Notes 0 and 500 share folder 000, but the number
            // in the stem keeps every path distinct.
            for (int i = 0; i < kNotes; ++i) {
                char stem[64], path[96];
                std::snprintf(stem, sizeof stem, "Caf\xC3\xA9 note %06d", i);
                std::snprintf(path, sizeof path, "folder %03d/%s.md", i % 500, stem);
                c.execute("INSERT INTO files (path, filename, content_hash, modified_at, indexed_at) "
                          "VALUES (?, ?, ?, 0, 0)",
                          {std::string_view(path), std::string_view(stem), std::string(64, 'a')});
            }
        });
    }
    Json seen = runClient({"--bundle-id", "com.test.parvane", "--vault", vault.path()});
    EXPECT_EQ(seen["resourceCount"], kNotes);
    // Equal to the count above only if no page repeats a note that another page gave.
    EXPECT_EQ(seen["distinctUris"], kNotes);
    EXPECT_GT(seen["pages"].get<int>(), 1);
    EXPECT_EQ(seen["first"]["name"], "Caf\u00e9 note 000000");
    // Note 99999 lies in folder 499 (99999 % 500), the last one, so it ends the list by path as
    // well as by name; the zero padding makes text order follow the numbers.
    EXPECT_EQ(seen["last"]["name"], "Caf\u00e9 note 099999");
    EXPECT_EQ(seen["errors"], Json::array());
    EXPECT_EQ(seen["exitCode"], 0);
}
