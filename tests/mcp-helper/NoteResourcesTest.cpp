#include <gtest/gtest.h>

#include "core/sys/DataPaths.h"
#include "mcp-helper/NoteResources.h"
#include "tests/support/TempDir.h"

using namespace ombrel;
using namespace ombrel::mcp;

namespace {

// Two vaults whose index rows are put in place directly: the listing only reads the files table.
struct TwoVaults {
    test::ScopedHome home;
    test::TempDir folder;
    OpenVaults vaults;

    explicit TwoVaults(int notesEach) {
        for (const char* name : {"A", "B"}) {
            auto index = std::make_unique<VaultIndex>(folder / name, sys::dataRoot() + "/indexes");
            index->dbPool().write([&](db::Connection& c) {
                for (int i = 0; i < notesEach; ++i) {
                    std::string stem = "n" + std::to_string(100 + i);
                    c.execute("INSERT INTO files (path, filename, content_hash, modified_at, indexed_at) "
                              "VALUES (?, ?, '', 0, 0)",
                              {"sub/" + stem + ".md", stem});
                }
            });
            vaults.add(std::move(index));
        }
    }
};

Json list(const OpenVaults& vaults, const Json& params, std::size_t pageBytes) {
    return Json::parse(listResources(vaults, params, pageBytes).text);
}

}  // namespace

TEST(NoteResources, URIsPercentEncodeTheAbsolutePath) {
    EXPECT_EQ(noteURI("/t/V1", "Caf\xC3\xA9 notes/a b#c.md"), "ombrel://note//t/V1/Caf%C3%A9%20notes/a%20b%23c.md");
    EXPECT_EQ(noteURI("/t/V1", "100%?.md"), "ombrel://note//t/V1/100%25%3F.md");
    EXPECT_EQ(noteURI("/", "a.md"), "ombrel://note//a.md");
}

TEST(NoteResources, SmallListingIsOneAnswerWhateverTheCursor) {
    TwoVaults fixture(3);
    Json whole = list(fixture.vaults, Json::object(), kResourcePageBytes);
    ASSERT_EQ(whole["resources"].size(), 6u);
    EXPECT_FALSE(whole.contains("nextCursor"));
    EXPECT_EQ(whole["resources"][0],
              (Json{{"name", "n100"},
                    {"title", "n100"},
                    {"uri", "ombrel://note/" + fixture.folder.path() + "/A/sub/n100.md"},
                    {"description", "Note in vault \"A\" \u2014 relative path sub/n100.md"},
                    {"mimeType", "text/markdown"}}));
    EXPECT_EQ(whole["resources"][3]["description"], "Note in vault \"B\" \u2014 relative path sub/n100.md");
    for (const char* cursor : {"2", "junk", "999"})
        EXPECT_EQ(list(fixture.vaults, {{"cursor", cursor}}, kResourcePageBytes), whole) << cursor;
}

TEST(NoteResources, LargeListingIsPagedWithoutLosingOrRepeatingNotes) {
    TwoVaults fixture(40);
    Json whole = list(fixture.vaults, Json::object(), std::size_t{1} << 30);
    ASSERT_EQ(whole["resources"].size(), 80u);

    const std::size_t pageBytes = 2000;
    Json collected = Json::array();
    Json params = Json::object();
    int pages = 0;
    for (;;) {
        std::string text = listResources(fixture.vaults, params, pageBytes).text;
        Json page = Json::parse(text);
        EXPECT_LE(Json(page["resources"]).dump().size(), pageBytes);
        for (auto& r : page["resources"]) collected.push_back(r);
        ++pages;
        if (!page.contains("nextCursor")) break;
        params = {{"cursor", page["nextCursor"]}};
        ASSERT_LT(pages, 100);
    }
    EXPECT_GT(pages, 2);
    EXPECT_EQ(collected, whole["resources"]);
}
