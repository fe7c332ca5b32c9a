// One table of mention cases on a real vault folder open in the workspace, each case a note of its own: the
// index's unlinked mentions, the backlinks panel and Link All agree on which notes mention "Plan", and Link All
// rewrites exactly those, leaving every place where a link would break the note as it was.
#include "app/navigation/AutoLinkState.h"
#include "app/navigation/BacklinksState.h"
#include "app/navigation/BacklinksView.h"
#include "core/index/VaultIndex.h"
#include "tests/app/navigation/IndexedVaults.h"

#include <QListView>

#include <set>

namespace ombrel::test {
namespace {

struct MentionCase {
    const char* what;
    QByteArray text;
    QByteArray linked;  // the text after Link All; empty when nothing may change
};

const MentionCase kCases[] = {
    {"URL", "see https://example.com/Plan for it\n", ""},
    {"autolink", "<https://example.com/Plan>\n", ""},
    {"front matter", "---\ntitle: Plan 6486\n---\nbody\n", ""},
    {"code span", "run `Plan` now\n", ""},
    {"fence", "```\nPlan\n```\n", ""},
    {"math", "$x = Plan$ and $$\nPlan\n$$\n", ""},
    {"HTML", "<span title=\"Plan\">x</span>\n", ""},
    {"inside a word", "Planning, planned, a Planet\n", ""},
    {"word edge with punctuation", "first\n(Plan).\n", "first\n([[Plan]]).\n"},
    {"letter before", "éPlan and ßplan\n", ""},
    {"letter after", "Planä, Planß, plan\xcc\x81\n", ""},
    {"non-ASCII words around", "\xc3\xbc" "ber Plan, \xc3\xa4hnlich\n", "\xc3\xbc" "ber [[Plan]], \xc3\xa4hnlich\n"},
    {"existing wiki-link", "[[Plan]] only\n", ""},
    {"existing Markdown link", "[the Plan](Plan.md)\n", ""},
    {"tag", "#plan\n", ""},
    {"after code on the line before", "`Plan`\nthe plan here\r\n", "`Plan`\nthe [[Plan]] here\r\n"},
};

class MentionCasesTest : public IndexedVaultTest {
protected:
    static QString fileOf(std::size_t i) { return QString("case%1.md").arg(i, 2, 10, QChar('0')); }
    static std::set<QString> expectedMentions() {
        std::set<QString> out;
        for (std::size_t i = 0; i < std::size(kCases); ++i)
            if (!kCases[i].linked.isEmpty()) out.insert(fileOf(i));
        return out;
    }
};

TEST_F(MentionCasesTest, TheIndexThePanelAndLinkAllTakeExactlyTheMentionsALinkCannotBreak) {
    static_assert(std::size(kCases) < LinkStore::kMentionLimit, "one query must see every case");
    const QString root = rootOf("vault");
    write(root + "/Plan.md", "# Plan\n");
    for (std::size_t i = 0; i < std::size(kCases); ++i) write(root + "/" + fileOf(i), kCases[i].text);
    ASSERT_TRUE(workspace->locationList().addLocation(FilePath::fromPath(root)));
    ASSERT_TRUE(waitForPasses());
    ASSERT_EQ(workspace->locationList().vaultsInSidebarOrder().size(), 1u);
    const auto vault = workspace->locationList().vaultsInSidebarOrder().front();
    const auto plan = vault->file(root.toStdString() + "/Plan.md");
    ASSERT_TRUE(plan);

    // The index.
    std::set<QString> reported;
    for (const UnlinkedMention& m : vault->unlinkedMentions("Plan", plan->id)) reported.insert(QString::fromStdString(m.file.path));
    EXPECT_EQ(reported, expectedMentions());

    // The backlinks panel of Plan: the same notes, in its closed "Unlinked" group.
    BacklinksState state(background(), preferences);
    state.update(FilePath::fromPath(root + "/Plan.md"), {vault},
                 workspace->indexDriver().vaultIndexRevision());
    ASSERT_TRUE(waitUntil([&] { return state.currentFilename() == "Plan"; }));
    std::set<QString> listed;
    for (const Backlink& b : state.unlinkedMentions()) listed.insert(b.sourcePath);
    EXPECT_EQ(listed, expectedMentions());
    BacklinksView panel(state);
    panel.show();
    EXPECT_EQ(panel.list()->model()->index(panel.list()->model()->rowCount() - 1, 0).data().toString(),
              QString("Unlinked (%1)").arg(expectedMentions().size()));

    // Auto-Link lists them too, and Link All rewrites exactly those notes, each as its case says.
    AutoLinkState autoLink(background());
    autoLink.scan({vault});
    ASSERT_TRUE(waitUntil([&] { return !autoLink.isScanning(); }));
    std::set<QString> suggested;
    for (const AutoLinkGroup& g : autoLink.groups())
        for (const AutoLinkSuggestion& s : g.suggestions) suggested.insert(s.sourcePath);
    EXPECT_EQ(suggested, expectedMentions());
    int written = 0;
    autoLink.linkAll([&](const AutoLinkSuggestion& s) {
        const bool ok = workspace->linkUnlinkedMention(FilePath::fromPath(s.vaultRootURL + "/" + s.sourcePath),
                                                       s.targetFilename, s.targetLinkName, s.lineNumber);
        written += ok;
        return ok;
    });
    ASSERT_TRUE(waitUntil([&] { return !autoLink.isLinking(); }));
    EXPECT_EQ(written, int(expectedMentions().size())) << "every suggestion could be linked";
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const MentionCase& c = kCases[i];
        EXPECT_EQ(readBytes(FilePath::fromPath(root + "/" + fileOf(i))), c.linked.isEmpty() ? c.text : c.linked)
            << c.what;
    }

    // Once the index has read the links, nothing is left to link.
    ASSERT_TRUE(waitUntil([&] { return vault->unlinkedMentions("Plan", plan->id).empty(); }, 10000));
}

}  // namespace
}  // namespace ombrel::test
