// The semantic search's codes saved beside the index, changed in place by another process while the real
// ParvaneMCP has them loaded, as a backup tool, a sync client or a user may.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/embedding/SentenceEncoder.h"
#include "core/index/EmbeddingSupport.h"
#include "core/index/VaultIndex.h"
#include "core/index/VectorCodeFile.h"
#include "tests/mcp-helper/ToolCalls.h"
#include "tests/support/FetchedPackages.h"

namespace ombrel::test {
namespace {

#define REQUIRE_MODEL() OMBREL_SKIP_UNLESS_FETCHED(EmbeddingSupport::sharedModel(), "the embedding model")

// A vault of three notes with their chunk vectors and their saved codes, where ParvaneMCP of bundle id
// com.test.parvane looks.
struct SavedCodesVault {
    ScopedHome home;
    TempDir vault;
    std::string codes;
    SavedCodesVault() {
        vault.write("Reactor.md", "Containment failures in nuclear power plants.\n\nCooling towers and fuel rods.\n");
        vault.write("Cooking.md", "How to bake sourdough bread at home.\n");
        vault.write("Garden.md", "Tomatoes need sun and water.\n");
        VaultIndex index(vault.path(), home.dataRoot() + "/com.test.parvane/indexes");
        index.indexAllFiles(false);
        index.embedMissing();
        index.warmSemanticSearch(embedding::SentenceEncoder::kDimension);
        codes = VectorCodeFile::pathFor(index.databaseFile());
    }
    std::unique_ptr<HelperProcess> startSession() const {
        return test::startSession({"--bundle-id", "com.test.parvane", "--vault", vault.path()});
    }
};

// The reply to a search found by meaning alone (no note holds its words); none when the server gave no answer.
std::optional<std::string> search(HelperProcess& p) {
    p.send(toolCallMessage(1, "search_notes", Json{{"query", "atomic energy accidents"}}).dump());
    const auto line = p.readLine(60s);
    if (!line) return std::nullopt;
    return toolReplyOf(Json::parse(*line)).text;
}

// The server mapped the file and read its codes and stamps in place: cut short under it, the next search died
// of SIGBUS; overwritten with zeros, it answered without the semantic hits.
TEST(SavedCodes, ChangedInPlaceByAnotherProcessNeitherCrashNorChangeTheSearch) {
    REQUIRE_MODEL();
    const struct {
        const char* what;
        std::string (*command)(const std::string& quotedPath, std::uintmax_t size);  // run by the shell
    } cases[] = {
        {"truncated to nothing", [](const std::string& path, std::uintmax_t) { return "truncate -s 0 " + path; }},
        {"truncated to its header", [](const std::string& path, std::uintmax_t) { return "truncate -s 48 " + path; }},
        {"overwritten with zeros in place",
         [](const std::string& path, std::uintmax_t size) {
             return "dd if=/dev/zero of=" + path + " bs=64K iflag=count_bytes count=" + std::to_string(size) +
                    " conv=notrunc status=none";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SavedCodesVault f;
        ASSERT_TRUE(std::filesystem::exists(f.codes));
        const auto size = std::filesystem::file_size(f.codes);
        auto p = f.startSession();
        const auto before = search(*p);  // waits for the warm-up, which loads the saved codes
        ASSERT_TRUE(before);
        ASSERT_TRUE(before->starts_with("Found 3 file(s) for \"atomic energy accidents\" (hybrid keyword + "
                                        "semantic)\n\n## Reactor.md\n"))
            << *before;

        int status = -1;
        const std::string command = c.command(shellQuote(f.codes), size);
        runCommand(command, &status);
        ASSERT_EQ(status, 0) << command;

        const auto after = search(*p);
        EXPECT_EQ(after, before) << "exit status " << p->waitExit(1s).value_or(0);
        p->closeInput();
        EXPECT_EQ(p->waitExit(), 0) << p->errorOutput();

        // The next server does not use the changed file, and answers the same.
        auto next = f.startSession();
        EXPECT_EQ(search(*next), before);
        next->closeInput();
        EXPECT_EQ(next->waitExit(), 0) << next->errorOutput();
    }
}

}  // namespace
}  // namespace ombrel::test
