#include <gtest/gtest.h>

#include "tests/core/index/IndexFixture.h"

using namespace ombrel;
using namespace ombrel::test;

namespace {

// The listing a resource listing reads row by row gives the rows of the whole list, and stops when asked.
TEST(Lookups, ForEachFileGivesTheRowsOfAllFilesAndStopsWhenAsked) {
    IndexFixture f;
    for (const char* name : {"b", "C", "a"}) f.addFile(std::string(name) + ".md", name);
    const auto all = f.index->allFiles();
    std::vector<IndexedFile> listed, firstTwo;
    f.index->read([&](const VaultStores& s) {
        s.notes().forEachFile([&](IndexedFile&& file) {
            listed.push_back(std::move(file));
            return true;
        });
        s.notes().forEachFile([&](IndexedFile&& file) {
            firstTwo.push_back(std::move(file));
            return firstTwo.size() < 2;
        });
    });
    EXPECT_EQ(listed, all);
    EXPECT_EQ(firstTwo, std::vector<IndexedFile>(all.begin(), all.begin() + 2));
}

// The names-only listing the completion list reads is the projection of the whole rows, in the same order
// (two notes share a name here, so the order among equal names counts too).
TEST(Lookups, AllNoteNamesAreTheNamesAndPathsOfAllFilesInOrder) {
    IndexFixture f;
    for (const auto& [path, name] : {std::pair{"b.md", "b"}, {"sub/a.md", "a"}, {"C.md", "C"}, {"a.md", "a"},
                                      {"z/b.md", "b"}}) {
        f.addFile(path, name);
    }
    std::vector<NoteName> expected;
    for (const IndexedFile& file : f.index->allFiles()) expected.push_back({file.filename, file.path});
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_EQ(f.index->allNoteNames(), expected);
}

TEST(Lookups, EmptyIndexGivesEmptyResults) {
    IndexFixture f;
    EXPECT_TRUE(f.index->allNoteNames().empty());
    EXPECT_TRUE(f.index->allFiles().empty());
    EXPECT_TRUE(f.index->files("x").empty());
    EXPECT_TRUE(f.index->read([](const VaultStores& s) { return s.tags().allTags(); }).empty());
}

TEST(Lookups, AllFilesOrderByteWise) {
    IndexFixture f;
    f.addFile("apple.md", "apple");
    f.addFile("sub/Zebra.md", "Zebra");
    f.addFile("Banana.md", "Banana");
    EXPECT_EQ(names(f.index->allFiles()), (std::vector<std::string>{"Banana", "Zebra", "apple"}));
}

TEST(Lookups, PathLookupsMatchExactlyAndRespectFolderBoundaries) {
    IndexFixture f;
    auto id = f.addFile("Notes/a.md", "a");
    f.addFile("2/a.md", "a");  // what a sibling folder "<vault>2/a.md" would wrongly map to
    const std::string root = f.vault.path();
    struct Case {
        std::string absolute;
        bool found;
    } cases[] = {
        {root + "/Notes/a.md", true},
        {root + "/./Notes/../Notes/a.md", true},
        {root + "/notes/a.md", false},
        {root, false},
        {root + "2/a.md", false},
        {"/elsewhere/Notes/a.md", false},
    };
    for (const auto& c : cases) EXPECT_EQ(f.index->file(c.absolute).has_value(), c.found) << c.absolute;
    for (const char* p : {"/Notes/a.md", "./Notes/a.md", "notes/a.md"}) EXPECT_FALSE(f.index->fileAtPath(p)) << p;
    ASSERT_TRUE(f.index->fileAtPath("Notes/a.md"));
    EXPECT_EQ(f.index->fileAtPath("Notes/a.md")->id, id);
    EXPECT_EQ(f.index->absolutePath(id), root + "/Notes/a.md");
    EXPECT_FALSE(f.index->absolutePath(9999));
}

}  // namespace
