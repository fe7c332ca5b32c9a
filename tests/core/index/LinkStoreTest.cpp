#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "core/index/LinkStore.h"
#include "core/index/NoteFileName.h"
#include "tests/core/index/IndexedVault.h"

namespace ombrel {
namespace {

using Strings = std::vector<std::string>;

class Links : public ::testing::Test, public test::IndexedVault {};

TEST_F(Links, ResolveLinkByPathThenByShortestName) {
    vault.write("Ideas/Plan.md", "ideas");
    vault.write("Plan.md", "top");
    vault.write("Archive/Old/Plan.md", "old");
    vault.write("Notes/v1.2.md", "version");
    vault.write("Draft.markdown", "at the root, by a longer extension");
    vault.write("a/Draft.md", "a shorter path");
    vault.write("Same.md", "written so");
    vault.write("same.md", "in lower case");
    pass();
    struct Case {
        const char* target;
        std::optional<std::string> path;
    } cases[] = {
        {"Ideas\\Plan", "Ideas/Plan.md"},
        {" Ideas/Plan \n", "Ideas/Plan.md"},
        {"ideas/plan", "Ideas/Plan.md"},
        {"Ideas/Plan.md", "Ideas/Plan.md"},
        {"Archive/Old/Plan", "Archive/Old/Plan.md"},
        {"Plan", "Plan.md"},
        {"PLAN", "Plan.md"},
        {"Notes/v1.2", "Notes/v1.2.md"},
        {"Elsewhere/Plan", std::nullopt},  // the name lookup takes the whole target
        {"Plan.md", "Plan.md"},
        {"Draft", "Draft.markdown"},  // the note at that path, before the shortest of that name
        {"a/Draft", "a/Draft.md"},
        {"same", "same.md"},  // of paths that differ in case only, the one written so
        {"SAME", "Same.md"},
        {"/Ideas/Plan", std::nullopt},
        {"Ideas/Plan.txt", std::nullopt},
        {"", std::nullopt},
        {" \t\n", std::nullopt},
    };
    for (const auto& c : cases) {
        auto f = index.resolveLink(c.target);
        EXPECT_EQ(f ? std::optional<std::string>(f->path) : std::nullopt, c.path) << "target: " << c.target;
    }
}

TEST_F(Links, BacklinksOnePerOccurrenceOrderedBySource) {
    vault.write("Plan.md", "self [[Plan]]");
    vault.write("b.md", "[[Plan]] and [[plan|again]]");
    vault.write("A.md", "[[Plan#Goals]]");
    vault.write("c.md", "\n\n[[Plan]]");
    vault.write("D.md", "[[Ideas/Plan]] [[Plan.md]]");
    pass();
    Strings sources;
    for (const auto& l : index.backlinks(idOf("Plan.md")))
        sources.push_back(*l.sourceFilename + ":" + std::to_string(*l.lineNumber) + ":" + l.displayText.value_or("-"));
    EXPECT_EQ(sources, (Strings{"A:1:-", "D:1:-", "Plan:1:-", "b:1:-", "b:1:again", "c:3:-"}));

    auto first = index.backlinks(idOf("Plan.md")).front();
    EXPECT_EQ(first.sourcePath, "A.md");
    EXPECT_EQ(first.targetName, "Plan");
    EXPECT_EQ(first.targetFileId, idOf("Plan.md"));
    EXPECT_EQ(first.context, std::nullopt);
    EXPECT_TRUE(index.backlinks(999).empty());
}

// Two notes of one name: which one a link names is the note a click opens, and its backlinks are the links
// stored for it, whichever note the index met first; a link with a folder names the other. Notes that come and
// go later move the stored links with them.
TEST(LinkRule, StoredLinksNameWhatAClickOpensInEveryIndexingOrder) {
    const struct {
        const char* first;
        const char* second;
        const char* named;  // by [[Plan]]
    } cases[] = {
        {"Archive/Old/Plan.md", "Plan.md", "Plan.md"},
        {"Plan.md", "Archive/Old/Plan.md", "Plan.md"},
        {"b/Plan.md", "a/Plan.md", "a/Plan.md"},  // of equal lengths, the first path
        {"a/Plan.md", "b/Plan.md", "a/Plan.md"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " indexed before " + c.second);
        test::IndexedVault v;
        v.vault.write(c.first, "one");
        v.pass();
        v.vault.write(c.second, "two");
        const std::string other = std::string(c.named) == c.first ? c.second : c.first;
        const std::string otherTarget(NoteFileName::pathWithoutExtension(other));
        v.vault.write("Notes.md", "[[Plan]]\n[[" + otherTarget + "]]\n");
        v.pass();
        const auto backlinks = [&](const std::string& path) {
            Strings out;
            for (const auto& l : v.index.backlinks(v.idOf(path)))
                out.push_back(*l.sourcePath + ":" + std::to_string(*l.lineNumber) + ":" + l.targetName);
            return out;
        };
        ASSERT_TRUE(v.index.resolveLink("Plan"));
        EXPECT_EQ(v.index.resolveLink("Plan")->path, c.named);
        EXPECT_EQ(backlinks(c.named), Strings{"Notes.md:1:Plan"});
        EXPECT_EQ(backlinks(other), Strings{"Notes.md:2:" + otherTarget});

        // The named note goes: [[Plan]] names the other one; it comes back: it is named again.
        std::filesystem::remove(v.vault / c.named);
        v.pass();
        EXPECT_EQ(backlinks(other), (Strings{"Notes.md:1:Plan", "Notes.md:2:" + otherTarget}));
        v.vault.write(c.named, "back");
        v.pass();
        EXPECT_EQ(backlinks(c.named), Strings{"Notes.md:1:Plan"});
        EXPECT_EQ(backlinks(other), Strings{"Notes.md:2:" + otherTarget});
    }
}

TEST_F(Links, UnlinkedMentionsSkipLinkedOccurrences) {
    vault.write("Plan.md", "the plan itself");
    vault.write("linked-then-plain.md", "intro\n  See [[Plan]] and the plan\t\n");
    vault.write("linked-only.md", "See [[Plan]]\n");
    vault.write("prefix.md", "Planning matters");
    vault.write("crlf.md", "x\r\nplan here\r\n");
    // A link written there would be read as the alias of a link to Notes.
    vault.write("stray-opening.md", "See [[Notes|Plan and more.\n");
    pass();
    Strings found;
    for (const auto& m : index.unlinkedMentions("Plan", idOf("Plan.md")))
        found.push_back(m.file.path + ":" + std::to_string(m.lineNumber) + ":" + m.contextLine);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (Strings{"crlf.md:2:plan here", "linked-then-plain.md:2:See [[Plan]] and the plan"}))
        << "a name inside a longer word is no mention";
    EXPECT_TRUE(index.unlinkedMentions("Pl", 0).empty());
}

TEST_F(Links, UnlinkedMentionsStopAtTwentyOnePerNote) {
    for (int i = 0; i < 40; ++i) vault.write("n" + std::to_string(i) + ".md", "Gadget one\nGadget two\n");
    pass();
    auto mentions = index.unlinkedMentions("gadget", 0);
    ASSERT_EQ(mentions.size(), 20u);
    std::set<std::int64_t> files;
    for (const auto& m : mentions) {
        files.insert(m.file.id);
        EXPECT_EQ(m.lineNumber, 1);
    }
    EXPECT_EQ(files.size(), 20u);
    EXPECT_TRUE(index.unlinkedMentions("say \"gadget\"", 0).empty());
}

// What a new link to a note writes reaches that note by the link rule, or nothing is written: a shared name gives
// the path, a name a link cannot hold gives none.
TEST(NamedNotes, ALinkTargetReachesItsNoteOrThereIsNone) {
    const NamedNotes notes({{1, "Plan.md", "Plan"},
                            {2, "a/CHANGELOG.md", "CHANGELOG"},
                            {3, "b/changelog.md", "changelog"},
                            {4, "Q|A.md", "Q|A"},
                            {5, "x^2.md", "x^2"},
                            {6, "c/Memo.md", "Memo"},
                            {7, "c/Memo.markdown", "Memo"},
                            {8, "d#e/Solo.md", "Solo"},
                            {9, "f#g/Twin.md", "Twin"},
                            {10, "Twin.md", "Twin"}});
    const std::optional<std::string> expected[] = {
        "Plan", "a/CHANGELOG", "b/changelog", std::nullopt, std::nullopt, "c/Memo", "c/Memo.markdown",
        "Solo",  // unique: its name reaches it, its path could not be written
        std::nullopt, "Twin",
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(notes.linkTargetOf(i), expected[i]) << notes.all()[i].path;
        if (expected[i]) EXPECT_EQ(notes.named(*expected[i]), i) << *expected[i];
    }
}

// Of notes sharing a name, a mention goes to the one nearest the mentioning note: its own folder's, else the one
// sharing the most folders with it, else the link rule's order (shortest path, then bytes).
TEST(NamedNotes, TheNearestNoteOfAName) {
    const NamedNotes notes({{1, "x/y/README.md", "README"},
                            {2, "x/README.md", "README"},
                            {3, "x/y/z/README.md", "README"},
                            {4, "w/README.md", "README"},
                            {5, "README.md", "README"},
                            {6, "v/u/README.md", "README"}});
    const std::vector<std::size_t> all = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(notes.nearest("x/y/notes.md", all), 0u) << "its own folder";
    EXPECT_EQ(notes.nearest("x/y/z/q/notes.md", all), 2u) << "the closest shared folder";
    EXPECT_EQ(notes.nearest("x/t/notes.md", all), 1u) << "x is shared by three: the shortest path";
    EXPECT_EQ(notes.nearest("v/t/notes.md", all), 5u);
    EXPECT_EQ(notes.nearest("s/notes.md", all), 4u) << "nothing shared: the root's note, the shortest";
    EXPECT_EQ(notes.nearest("s/notes.md", {0, 3, 5}), 3u) << "nothing shared: w/ before v/u/ by length";
}

// The rule Auto-Link and the backlinks panel both follow: a note whose name is long enough and which a link can
// reach has its mentions offered; the notes of one name are asked about together, and a mention goes to the
// nearest of them, never to the note that holds it.
TEST(MentionOffers, WhichMentionsAreOfferedForWhichNoteAndWhatTheLinkWrites) {
    const MentionOffers offers({{1, "Plan.md", "Plan"},
                                {2, "work/Plan.md", "plan"},
                                {3, "Go.md", "Go"},
                                {4, "Q|A.md", "Q|A"},
                                {5, "Solo.md", "Solo"}});
    const std::optional<std::string> targets[] = {"Plan", "work/Plan", "Go", std::nullopt, "Solo"};
    for (std::size_t i = 0; i < std::size(targets); ++i) EXPECT_EQ(offers.linkTarget(i), targets[i]) << i;
    EXPECT_EQ(offers.names(), (std::vector<std::vector<std::size_t>>{{0, 1}, {4}}))
        << "Go is too short to search for, Q|A no link can reach";
    EXPECT_EQ(offers.positionOf(5), 4u);
    EXPECT_EQ(offers.positionOf(9), std::nullopt);
    ASSERT_EQ(offers.nameOf(1), 0u);
    EXPECT_EQ(offers.nameOf(2), std::nullopt);
    const MentionOffers::Query plan = offers.query(0), solo = offers.query(1);
    EXPECT_EQ(std::tie(plan.name, plan.excluding, plan.sharing), std::tuple("Plan", 0, 2u)) << "both asked about";
    EXPECT_EQ(std::tie(solo.name, solo.excluding, solo.sharing), std::tuple("Solo", 5, 1u));
    const auto mentionIn = [](std::int64_t id, std::string path) {
        UnlinkedMention m;
        m.file.id = id;
        m.file.path = std::move(path);
        return m;
    };
    EXPECT_EQ(offers.offeredFor(0, mentionIn(7, "work/notes.md")), 1u) << "its own folder's";
    EXPECT_EQ(offers.offeredFor(0, mentionIn(8, "notes.md")), 0u);
    EXPECT_EQ(offers.offeredFor(0, mentionIn(1, "Plan.md")), std::nullopt) << "a note that names itself";
}

TEST_F(Links, HeadingLineFindsTheFirstHeadingOfThatText) {
    vault.write("Note.md", "# Intro\ntext\n## **Plan**\n### Plan\n");
    pass();
    const auto id = idOf("Note.md");
    struct Case {
        const char* heading;
        std::optional<std::int64_t> line;
    } cases[] = {{"  Plan ", 3}, {"plan", 3}, {"Intro", 1}, {"Missing", std::nullopt}, {"", std::nullopt},
                 {" ", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(index.headingLine(id, c.heading), c.line) << c.heading;
}

}  // namespace
}  // namespace ombrel
