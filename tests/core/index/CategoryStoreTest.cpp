/*
 * Tests how a note's category is stored, protected and listed, and the fixed names of the
 * categories. The fixture adds notes to an index, writes categories through the store and reads
 * them back through the store, the index or plain SQL. A row counts as current while its hash
 * matches the note's; a manual row is never listed as needing a category and gives way only to
 * another manual one. The store takes any text as a category, while the name conversion accepts
 * only exact raw values.
 */
#include <gtest/gtest.h>

#include "core/index/NoteCategory.h"
#include "core/sys/Clock.h"

#include <algorithm>
#include "tests/core/index/IndexFixture.h"

using namespace ombrel;
using namespace ombrel::test;

namespace {

struct Categories : ::testing::Test {
    IndexFixture f;
    // The default hash has to equal the one addFile gives a note, since a row written with it
    // counts as up to date below. Pass another hash to make a row stale.
    void set(std::int64_t id, const char* category, bool manual, const std::string& hash = std::string(64, 'a')) {
        f.index->write([&](VaultStores& s) { s.categories().setCategory(id, category, 0.5, hash, manual); });
    }
    std::vector<std::int64_t> needing(std::int64_t limit) {
        return f.index->read([&](const VaultStores& s) { return s.categories().fileIdsNeedingCategory(limit); });
    }
    std::optional<FileCategory> get(std::int64_t id) {
        return f.index->read([&](const VaultStores& s) { return s.categories().category(id); });
    }
    // Reads the column directly, as the FileCategory compared in the tests carries no time.
    // Without a row it returns 0.
    double classifiedAt(std::int64_t id) {
        return f.database().read([&](db::Connection& c) {
            double v = 0;
            c.forEach("SELECT classified_at FROM file_categories WHERE file_id = ?", {id},
                      [&](const db::Row& r) { v = r.real(0); });
            return v;
        });
    }
    // The test clock is global and would outlast the test; TearDown also runs after a failed
    // ASSERT.
    void TearDown() override { sys::setClockForTesting({}); }
};

TEST_F(Categories, SecondWriteWinsWithANewTimeAndTextsCompareExactly) {
    auto id = f.addFile("a.md", "a");
    sys::setClockForTesting([] { return 100.0; });
    set(id, "idea", false);
    sys::setClockForTesting([] { return 200.0; });
    set(id, "task", false);
    EXPECT_EQ(get(id), (FileCategory{"task", 0.5, std::string(64, 'a'), false}));
    EXPECT_EQ(classifiedAt(id), 200.0);
    EXPECT_EQ(f.index->filesInCategory("task").size(), 1u);
    EXPECT_TRUE(f.index->filesInCategory("Task").empty());
    EXPECT_FALSE(get(12345));
    EXPECT_THROW(set(12345, "idea", false), db::DbError) << "unknown file id";
}

TEST_F(Categories, AutomaticWritesNeverReplaceAManualChoice) {
    auto id = f.addFile("a.md", "a");
    set(id, "journal", true);
    set(id, "idea", false);
    EXPECT_EQ(get(id)->category, "journal");
    EXPECT_TRUE(get(id)->isManual);
    set(id, "task", true);
    EXPECT_EQ(get(id)->category, "task");
    // Set by SQL because setCategory takes a bool and cannot write a 2. A value other than 0 and 1
    // must still read as manual.
    f.database().write([&](db::Connection& c) { c.execute("UPDATE file_categories SET is_manual = 2"); });
    EXPECT_TRUE(get(id)->isManual);
}

TEST_F(Categories, NeedingCategoryListsMissingAndStaleAutomaticRowsNewestFirst) {
    // The third argument is the modification time, which sets the order: none (40), stale (30),
    // fresh (20), manual (10).
    auto manual = f.addFile("m.md", "m", 10);
    auto stale = f.addFile("s.md", "s", 30);
    auto fresh = f.addFile("f.md", "f", 20);
    auto none = f.addFile("n.md", "n", 40);
    set(manual, "idea", true, "old-hash");
    set(stale, "idea", false, "old-hash");
    set(fresh, "idea", false);
    // A negative limit means no limit. The manual row is left out despite its old hash, and fresh
    // is left out because its hash matches.
    EXPECT_EQ(needing(-1), (std::vector<std::int64_t>{none, stale}));
    EXPECT_EQ(needing(1), (std::vector<std::int64_t>{none}));
    EXPECT_TRUE(needing(0).empty());
    f.index->write([&](VaultStores& s) { s.categories().removeCategory(fresh); });
    // Without its row, fresh is listed again, last because its time of 20 is the oldest of the
    // three.
    EXPECT_EQ(needing(-1), (std::vector<std::int64_t>{none, stale, fresh}));
    auto counts = f.index->read([](const VaultStores& s) { return s.categories().categoryCounts(); });
    // The manual and stale rows still say "idea", so a stale category is counted until it is
    // replaced.
    EXPECT_EQ(counts, (std::vector<CategoryCount>{{"idea", 2}}));
    auto inIdea = f.index->filesInCategory("idea");
    ASSERT_EQ(inIdea.size(), 2u);
    EXPECT_EQ(inIdea[0].id, stale) << "newest modified first";
}

TEST_F(Categories, EveryNotesCategoryByPathInOneRead) {
    const auto a = f.addFile("a.md", "a");
    const auto b = f.addFile("sub/b.md", "b");
    f.addFile("c.md", "c");
    set(a, "idea", false);
    set(b, "Not a category", true);
    // c.md has no row and so does not appear. The result is sorted before comparing, so the test
    // relies on no order from the store.
    auto all = f.index->read([](const VaultStores& s) { return s.categories().categoriesByPath(); });
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::pair<std::string, std::string>>{{"a.md", "idea"}, {"sub/b.md", "Not a category"}}));
}

TEST(NoteCategoryNames, RawValuesAreExactAndEachHasItsDisplayName) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"idea", "Ideas"},         {"project", "Projects"}, {"journal", "Journal"}, {"research", "Research"},
        {"reference", "Reference"}, {"todo", "Tasks"},       {"archive", "Archive"}, {"other", "Other"}};
    ASSERT_EQ(kAllNoteCategories.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rawValue(kAllNoteCategories[i]), expected[i].first);
        EXPECT_EQ(displayName(kAllNoteCategories[i]), expected[i].second);
        EXPECT_EQ(noteCategoryFromRawValue(expected[i].first), kAllNoteCategories[i]);
    }
    for (const char* other : {"Idea", " idea", "ideas", "task", ""}) EXPECT_FALSE(noteCategoryFromRawValue(other)) << other;
}

}  // namespace
