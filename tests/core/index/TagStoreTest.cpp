#include <gtest/gtest.h>

#include "tests/core/index/IndexFixture.h"

using namespace ombrel;
using namespace ombrel::test;

namespace {

TEST(TagStore, TagsMatchAnyCaseOncePerNoteAndCountDistinctNotes) {
    IndexFixture f;
    auto a = f.addFile("a.md", "a");
    auto b = f.addFile("b.md", "b");
    f.addTag(a, "project");
    f.addTag(a, "project", "frontmatter");
    f.addTag(b, "project");
    f.addTag(b, "idea");
    EXPECT_EQ(names(f.index->files("PROJECT")), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(f.index->files("#project").empty());
    auto tags = f.index->read([](const VaultStores& s) { return s.tags().allTags(); });
    EXPECT_EQ(tags, (std::vector<TagCount>{{"idea", 1}, {"project", 2}}));
}

}  // namespace
