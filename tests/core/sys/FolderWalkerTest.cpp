/*
 * Walks a small folder tree holding hidden entries, symbolic links and a pipe, and compares what
 * the visitor saw with an exact list. The fixture builds the tree anew for each test, and the walk
 * helper turns every visited entry into a "relative:type" string. Names are sorted, so the lists
 * also fix the order: a folder comes right before its contents.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/sys/FolderWalker.h"
#include "tests/support/TempDir.h"

using namespace ombrel;
namespace fs = std::filesystem;

namespace {

const char* typeName(sys::EntryType type) {
    switch (type) {
    case sys::EntryType::file: return "file";
    case sys::EntryType::folder: return "folder";
    case sys::EntryType::link: return "link";
    case sys::EntryType::other: return "other";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

// "relative:type" for every entry the walk visits, in visiting order.
std::vector<std::string> walk(const std::string& root, sys::WalkOptions options,
                              const std::function<sys::WalkStep(const sys::WalkEntry&)>& decide = {}) {
    std::vector<std::string> seen;
    // Folder listings come in no fixed order, so the exact comparisons depend on this. options is
    // a copy, and the caller's value stays as it was.
    options.sortByName = true;
    const bool listed = sys::walkFolder(root, options, [&](const sys::WalkEntry& e) {
        // Holds only for a root passed without a trailing slash.
        EXPECT_EQ(e.path, root + "/" + std::string(e.relative));
        EXPECT_EQ(fs::path(e.path).filename().string(), e.name);
        seen.push_back(std::string(e.relative) + ":" + typeName(e.type));
        return decide ? decide(e) : sys::WalkStep::next;
    });
    // A walk that the visitor stops early still counts as listed, since the stop test passes
    // through here too.
    EXPECT_TRUE(listed);
    return seen;
}

class FolderWalkerTest : public ::testing::Test {
protected:
    FolderWalkerTest() {
        vault.write("a.md", "a");
        vault.write("b/c.md", "c");
        vault.write("b/d/e.txt", "e");
        vault.write(".hidden/f.md", "f");
        vault.write(".g.md", "g");
        outside.write("elsewhere/x.md", "x");
        fs::create_directory_symlink(outside / "elsewhere", vault / "linked-out");
        // Points back to the vault's root, so a walk that followed links would come round to the
        // same folders again.
        fs::create_directory_symlink(vault.path(), vault / "b/loop");
        fs::create_symlink(vault / "a.md", vault / "note-link.md");
        ::mkfifo((vault / "pipe").c_str(), 0600);
    }
    test::TempDir vault, outside;
};

TEST_F(FolderWalkerTest, ClassifiesWithoutFollowingLinksAndNeverEntersALinkedFolder) {
    EXPECT_EQ(walk(vault.path(), {}),
              (std::vector<std::string>{"a.md:file", "b:folder", "b/c.md:file", "b/d:folder", "b/d/e.txt:file",
                                        "b/loop:link", "linked-out:link", "note-link.md:link", "pipe:other"}));
}

TEST_F(FolderWalkerTest, HiddenEntriesAndWhatIsBelowThemOnlyWhenAsked) {
    const auto all = walk(vault.path(), {.includeHidden = true});
    EXPECT_EQ(all.at(0), ".g.md:file");
    EXPECT_EQ(all.at(1), ".hidden:folder");
    EXPECT_EQ(all.at(2), ".hidden/f.md:file");
    // The nine visible entries plus .g.md, .hidden and .hidden/f.md.
    EXPECT_EQ(all.size(), 12u);
}

TEST_F(FolderWalkerTest, AWalkOfFoldersOnlyVisitsNothingElse) {
    // b/loop and linked-out lead to folders but are links themselves, so they are left out.
    EXPECT_EQ(walk(vault.path(), {.foldersOnly = true}), (std::vector<std::string>{"b:folder", "b/d:folder"}));
}

TEST_F(FolderWalkerTest, AVisitorSkipsFoldersAndStopsTheWalk) {
    // Skipping d still reports d itself and goes on with its siblings; only d/e.txt is missing.
    EXPECT_EQ(walk(vault.path(), {},
                   [](const sys::WalkEntry& e) { return e.name == "d" ? sys::WalkStep::skip : sys::WalkStep::next; }),
              (std::vector<std::string>{"a.md:file", "b:folder", "b/c.md:file", "b/d:folder", "b/loop:link",
                                        "linked-out:link", "note-link.md:link", "pipe:other"}));
    // The entry that stops the walk is the last one recorded, because the helper notes it before
    // asking decide.
    EXPECT_EQ(walk(vault.path(), {},
                   [](const sys::WalkEntry& e) { return e.name == "c.md" ? sys::WalkStep::stop : sys::WalkStep::next; }),
              (std::vector<std::string>{"a.md:file", "b:folder", "b/c.md:file"}));
}

TEST_F(FolderWalkerTest, ARootThatCannotBeListedIsReportedAndARootLinkIsFollowed) {
    bool visited = false;
    EXPECT_FALSE(sys::walkFolder(vault / "missing", {}, [&](const sys::WalkEntry&) {
        visited = true;
        return sys::WalkStep::next;
    }));
    EXPECT_FALSE(visited);
    std::vector<sys::FolderEntry> entries;
    EXPECT_FALSE(sys::listFolder(vault / "a.md", entries)) << "a file is no folder";

    // Only the root is followed through a link: loop, found below it, is still reported as a link
    // and not entered.
    fs::create_directory_symlink(vault / "b", outside / "chosen");
    EXPECT_EQ(walk(outside / "chosen", {}),
              (std::vector<std::string>{"c.md:file", "d:folder", "d/e.txt:file", "loop:link"}));
}

}  // namespace
