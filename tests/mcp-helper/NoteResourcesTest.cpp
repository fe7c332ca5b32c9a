/*
 * Checks the listing of notes as MCP resources: the URIs, the fields of a resource, the split into
 * pages, and a vault whose read fails. TwoVaults fills two index databases with rows and no note
 * files; listResources then turns them into JSON text. The paging check fetches the whole listing
 * as one page, works out from it what each smaller page should say, and follows the cursors to the
 * end.
 */
#include <gtest/gtest.h>

#include "core/sys/DataPaths.h"
#include "mcp-helper/NoteResources.h"
#include "tests/support/TempDir.h"

using namespace ombrel;
using namespace ombrel::mcp;

namespace {

// Two vaults whose index rows are put in place directly: the listing only reads the files table.
struct TwoVaults {
    // Declared first so that sys::dataRoot() already lies in the private home when the constructor
    // body runs. Destruction goes the other way, closing the vaults before their folders go.
    test::ScopedHome home;
    test::TempDir folder;
    OpenVaults vaults;

    explicit TwoVaults(int notesEach) {
        for (const char* name : {"A", "B"}) {
            auto index = std::make_unique<VaultIndex>(folder / name, sys::dataRoot() + "/indexes");
            db::Pool(index->databaseFile()).write([&](db::Connection& c) {
                for (int i = 0; i < notesEach; ++i) {
                    // Starting at 100 keeps the stems three digits wide for up to 900 notes, so
                    // text order is number order.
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

// The resource objects of a one-page listing, byte for byte (no value of these fixtures holds "},{").
std::vector<std::string> resourceTexts(const std::string& listing) {
    const std::string head = "{\"resources\":[";
    EXPECT_TRUE(listing.starts_with(head) && listing.ends_with("]}")) << listing;
    std::string inner = listing.substr(head.size(), listing.size() - head.size() - 2);
    std::vector<std::string> out;
    for (std::size_t start = 0; !inner.empty();) {
        std::size_t end = inner.find("},{", start);
        // The length keeps the closing brace, and the next start skips that brace and the comma:
        // in `{a},{b}` the match is at 2, giving `{a}` and a new start at 4.
        out.push_back(inner.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return out;
}

// Walks every page and checks each one's text: the most resources of the whole listing that fit, in order,
// then the cursor of the next one.
void expectPagesSliceTheWholeListing(const OpenVaults& vaults, std::size_t pageBytes, std::size_t count) {
    // A page of 1 GiB holds everything, so this listing has no cursor and serves as the reference.
    const auto all = resourceTexts(listResources(vaults, Json::object(), std::size_t{1} << 30).text);
    ASSERT_EQ(all.size(), count);
    Json params = Json::object();
    std::size_t first = 0, pages = 0;
    do {
        std::string expected = "{\"resources\":[";
        std::size_t used = 0, next = first;
        // Each resource costs its own length plus one byte for a comma; the wrapper and the cursor
        // are not counted. The first one goes in whatever its size, or a resource larger than a
        // page would stop the walk from advancing.
        for (; next < all.size() && (used == 0 || used + all[next].size() + 1 <= pageBytes); ++next) {
            if (used > 0) expected += ',';
            expected += all[next];
            used += all[next].size() + 1;
        }
        expected += ']';
        if (next < all.size()) expected += ",\"nextCursor\":\"" + std::to_string(next) + "\"";
        ASSERT_EQ(listResources(vaults, params, pageBytes).text, expected + '}') << "page from " << first;
        // The cursor is the decimal index, in the whole listing, of the first resource not yet
        // sent.
        params = {{"cursor", std::to_string(next)}};
        first = next;
        ++pages;
    } while (first < all.size());
    // At least three pages, so that a middle page, with a cursor both before and after it, is
    // covered.
    EXPECT_GT(pages, 2u);
}

// Reading the vault's file list fails at the row of note n120, after the rows before it were delivered.
void failListingMidway(const VaultIndex& index) {
    db::Pool(index.databaseFile()).write([](db::Connection& c) {
        c.execute("ALTER TABLE files RENAME TO files_kept");
        // The view takes the table's name, so the listing's query runs unchanged. The absolute
        // value of the smallest 64-bit integer does not fit, and SQLite raises an error for it,
        // but only on reaching that row.
        c.execute("CREATE VIEW files AS SELECT id, CASE WHEN filename = 'n120' THEN abs(-9223372036854775808) "
                  "ELSE path END AS path, filename, content_hash, modified_at, indexed_at FROM files_kept");
    });
}

}  // namespace

TEST(NoteResources, URIsPercentEncodeTheAbsolutePath) {
    EXPECT_EQ(noteURI("/t/V1", "Caf\xC3\xA9 notes/a b#c.md"), "ombrel://note//t/V1/Caf%C3%A9%20notes/a%20b%23c.md");
    EXPECT_EQ(noteURI("/t/V1", "100%?.md"), "ombrel://note//t/V1/100%25%3F.md");
    // A vault at the root adds no second separator before the note's path.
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
    // When everything fits on one page the cursor is not looked at, so even "junk" is no error.
    for (const char* cursor : {"2", "junk", "999"})
        EXPECT_EQ(list(fixture.vaults, {{"cursor", cursor}}, kResourcePageBytes), whole) << cursor;
}

TEST(NoteResources, LargeListingIsPagedWithoutLosingOrRepeatingNotes) {
    TwoVaults fixture(40);
    expectPagesSliceTheWholeListing(fixture.vaults, 2000, 80);
}

TEST(NoteResources, VaultWhoseReadFailsMidwayAddsNothing) {
    TwoVaults fixture(40);
    // Vault B delivers n100 to n119 before it fails at n120. Those 20 must be dropped as well,
    // leaving A's 40 and page cursors that count only those.
    failListingMidway(fixture.vaults.index(1));
    Json whole = list(fixture.vaults, Json::object(), kResourcePageBytes);
    ASSERT_EQ(whole["resources"].size(), 40u);
    EXPECT_EQ(whole["resources"][39]["description"], "Note in vault \"A\" \u2014 relative path sub/n139.md");
    expectPagesSliceTheWholeListing(fixture.vaults, 2000, 40);
}
