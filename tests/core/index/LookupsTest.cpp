/*
 * Checks what an index's lookups by listing, path and tag return for notes put in directly through
 * an IndexFixture. A test adds files, attaches tags by the ids that addFile returns, then queries
 * the index. Lists are compared whole, so their order is checked along with their content.
 */
#include <gtest/gtest.h>

#include "tests/core/index/IndexFixture.h"

using namespace ombrel;
using namespace ombrel::test;

namespace {

std::vector<std::string> names(const std::vector<IndexedFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.filename);
    return out;
}

TEST(Lookups, EmptyIndexGivesEmptyResults) {
    IndexFixture f;
    EXPECT_TRUE(f.index->allFiles().empty());
    EXPECT_TRUE(f.index->files("x").empty());
    EXPECT_TRUE(f.index->dbPool().read([](db::Connection& c) { return VaultIndex::allTags(c); }).empty());
}

// Bytes decide, not the alphabet: 'B' (0x42) and 'Z' (0x5A) come before 'a' (0x61). The key is the
// file name, not the path, or sub/Zebra.md would come last.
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
    // Unlike file(), which resolves dots in an absolute path, fileAtPath wants the relative path
    // exactly as stored: a leading slash, a dot segment or another case finds nothing.
    for (const char* p : {"/Notes/a.md", "./Notes/a.md", "notes/a.md"}) EXPECT_FALSE(f.index->fileAtPath(p)) << p;
    ASSERT_TRUE(f.index->fileAtPath("Notes/a.md"));
    EXPECT_EQ(f.index->fileAtPath("Notes/a.md")->id, id);
    EXPECT_EQ(f.index->absolutePath(id), root + "/Notes/a.md");
    EXPECT_FALSE(f.index->absolutePath(9999));
}

TEST(Lookups, TagsMatchAnyCaseOncePerNoteAndCountDistinctNotes) {
    IndexFixture f;
    auto a = f.addFile("a.md", "a");
    auto b = f.addFile("b.md", "b");
    f.addTag(a, "project");
    // The same tag on the same note from a second source: a is still listed once, and project
    // counts 2, not 3.
    f.addTag(a, "project", "frontmatter");
    f.addTag(b, "project");
    f.addTag(b, "idea");
    EXPECT_EQ(names(f.index->files("PROJECT")), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(f.index->files("#project").empty());
    auto tags = f.index->dbPool().read([](db::Connection& c) { return VaultIndex::allTags(c); });
    EXPECT_EQ(tags, (std::vector<TagCount>{{"idea", 1}, {"project", 2}}));
}

}  // namespace
