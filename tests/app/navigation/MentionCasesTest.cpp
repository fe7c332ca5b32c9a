// One table of mention cases on a real vault folder open in the workspace, each case a note of its own: the
// index's unlinked mentions, the backlinks panel and Link All agree on which notes mention "Plan", and Link All
// rewrites exactly those, leaving every place where a link would break the note as it was.
#include "app/navigation/AutoLinkActions.h"
#include "app/navigation/AutoLinkState.h"
#include "app/navigation/AutoLinkView.h"
#include "app/navigation/BacklinksState.h"
#include "app/navigation/BacklinksView.h"
#include "core/index/VaultIndex.h"
#include "tests/app/navigation/IndexedVaults.h"
#include "tests/app/navigation/PanelTestSupport.h"

#include <QListView>
#include <QPushButton>

#include <map>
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
    {"after code on the line before", "`Plan`\nthe plan here\r\n", "`Plan`\nthe [[Plan|plan]] here\r\n"},
    {"reference link's text", "read [the Plan doc]\n\n[the plan doc]: https://example.com/\n", ""},
    {"image reference's text across lines", "![the\nPlan chart]\n\n[the plan chart]: chart.png\n", ""},
    {"after an opening [[ on its line", "[[!if test=\"enabled(Plan)\" then=\"\"\"\n\nx\n\"\"\"]]\n", ""},
};

class MentionCasesTest : public IndexedVaultTest {
protected:
    // The folder opened as a location, indexed; none when it could not be.
    std::shared_ptr<VaultIndex> openLocation(const QString& root) {
        if (!workspace->locationList().addLocation(FilePath::fromPath(root)) || !waitForPasses()) return nullptr;
        return workspace->locationList().vaultsInSidebarOrder().front();
    }
    // An Auto-Link window shown on a scan of `vault`; false when the scan did not end.
    bool scanInWindow(AutoLinkState& state, AutoLinkView& view, const std::shared_ptr<VaultIndex>& vault) {
        view.resize(520, 500);
        view.show();
        state.scan({vault});
        return waitUntil([&] { return !state.isScanning(); });
    }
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


// A link keeps the words the note showed: where the link name differs from the mention as written (a path, because
// two notes share the name; other letter case), the words become the link's alias, and where they are the same
// the link is the words alone. Of two notes named Plan, a mention goes to the nearer one: its own folder's, else
// (the root's notes share no folder with either) the first by the link rule's order, home/Plan. A row's "Link"
// and Link All write alike, and the index reads each link back as one to its target.
TEST_F(MentionCasesTest, ALinkShowsTheWordsAsWrittenAndTheIndexReadsItsTarget) {
    const QString root = rootOf("vault");
    write(root + "/work/Plan.md", "at work\n");
    write(root + "/home/Plan.md", "at home\n");
    write(root + "/work/e.md", "the work plan\n");
    write(root + "/Solo.md", "alone\n");
    write(root + "/a.md", "see the plan here\n");
    write(root + "/b.md", "about Solo today\n");
    write(root + "/c.md", "ask SOLO now\n");
    write(root + "/d.md", "the Plan again\n");
    const auto vault = openLocation(root);
    ASSERT_TRUE(vault);
    AutoLinkState state(background());
    AutoLinkView view(state, autoLinkActions(*workspace));
    ASSERT_TRUE(scanInWindow(state, view, vault));
    // Two notes named Plan: their rows carry paths as link names, one row per mention. A row's "Link" for each,
    // then Link All.
    EXPECT_EQ(state.totalFound(), 5);
    EXPECT_EQ(view.statusText(), "5 unlinked mentions across 3 documents") << "notes, not names";
    const auto rowOf = [&](const char* source, const char* linkName) -> std::optional<QUuid> {
        for (const AutoLinkGroup& g : state.groups())
            for (const AutoLinkSuggestion& s : g.suggestions)
                if (s.sourcePath == source && s.targetLinkName == linkName) return s.id;
        return std::nullopt;
    };
    for (const auto& [source, linkName] : {std::pair{"work/e.md", "work/Plan"}, std::pair{"d.md", "home/Plan"}}) {
        const std::optional<QUuid> id = rowOf(source, linkName);
        ASSERT_TRUE(id) << source;
        click(*view.list(), view.linkButtonRect(*view.rowOf(*id))->center());
        EXPECT_FALSE(rowOf(source, linkName)) << "linked: " << source;
    }
    view.linkAllButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !state.isLinking(); }, 20000));
    const std::pair<const char*, QByteArray> linked[] = {
        {"a.md", "see the [[home/Plan|plan]] here\n"},
        {"b.md", "about [[Solo]] today\n"},
        {"c.md", "ask [[Solo|SOLO]] now\n"},
        {"d.md", "the [[home/Plan|Plan]] again\n"},
        {"work/e.md", "the work [[work/Plan|plan]]\n"},  // its own folder's
    };
    for (const auto& [note, text] : linked) EXPECT_EQ(readBytes(FilePath::fromPath(root + "/" + note)), text) << note;

    const auto idOf = [&](const char* path) { return vault->fileAtPath(path).value_or(IndexedFile{}).id; };
    const auto backlinkSources = [&](const char* path) {
        std::set<std::string> sources;
        for (const LinkRecord& link : vault->backlinks(idOf(path))) sources.insert(link.sourcePath.value_or(""));
        return sources;
    };
    ASSERT_TRUE(waitUntil([&] { return backlinkSources("Solo.md").size() == 2; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return backlinkSources("home/Plan.md").size() == 2; }, 10000));
    EXPECT_EQ(backlinkSources("work/Plan.md"), std::set<std::string>{"work/e.md"});
    EXPECT_EQ(backlinkSources("home/Plan.md"), (std::set<std::string>{"a.md", "d.md"}));
    EXPECT_EQ(backlinkSources("Solo.md"), (std::set<std::string>{"b.md", "c.md"}));
    EXPECT_TRUE(vault->unlinkedMentions("Plan", idOf("work/Plan.md")).empty());
    EXPECT_TRUE(vault->unlinkedMentions("Solo", idOf("Solo.md")).empty());
}

// A vault as a user keeps one: tables, names a link cannot hold, names inside paths, dates and identifiers, and
// projects with a CHANGELOG each. Link All in the Auto-Link window writes a link only where a reader sees the
// note's name, keeps every table row's cells (the alias's bar escaped), and every link it writes is read by the
// index as one to the note it was offered for.
TEST_F(MentionCasesTest, LinkAllKeepsTablesWholeAndLinksOnlyNamesToTheNoteOffered) {
    const QString root = rootOf("vault");
    const std::map<QString, QByteArray> targets = {
        {"Plan.md", "# Plan\n"},      {"Memory.md", "# Memory\n"},          {"cfg.md", "# cfg\n"},
        {"2020.md", "# The year\n"},   {"Q|A.md", "# Questions\n"},          {"x^2.md", "# Square\n"},
        {"a[b].md", "# Brackets\n"},  {"proj-a/CHANGELOG.md", "# Changelog\n"},
        {"proj-b/CHANGELOG.md", "# Changelog\n"},
    };
    // Each source note as written, and as Link All must leave it.
    const std::map<QString, std::pair<QByteArray, QByteArray>> sources = {
        {"table.md",
         {"| task | plan |\n|---|---|\n| the plan | today |\n| x | memory |\n",
          "| task | [[Plan\\|plan]] |\n|---|---|\n| the plan | today |\n| x | [[Memory\\|memory]] |\n"}},
        {"tokens.md",
         {"released (2020-12-31) in mk/cfg/arm(v7)-linux; see the CHANGELOG.md file, a memory-efficient Plan.md\n"
          "In 2020 the cfg was set.\n",
          "released (2020-12-31) in mk/cfg/arm(v7)-linux; see the CHANGELOG.md file, a memory-efficient Plan.md\n"
          "In [[2020]] the [[cfg]] was set.\n"}},
        {"names.md", {"see Q|A, x^2 and a[b] here\n", "see Q|A, x^2 and a[b] here\n"}},
        {"proj-a/README.md", {"Read the changelog first.\n", "Read the [[proj-a/CHANGELOG|changelog]] first.\n"}},
        {"proj-b/sub/usage.md", {"the changelog\n", "the [[proj-b/CHANGELOG|changelog]]\n"}},
    };
    for (const auto& [name, text] : targets) write(root + "/" + name, text);
    for (const auto& [name, texts] : sources) write(root + "/" + name, texts.first);
    const auto vault = openLocation(root);
    ASSERT_TRUE(vault);
    AutoLinkState state(background());
    AutoLinkView view(state, autoLinkActions(*workspace));
    ASSERT_TRUE(scanInWindow(state, view, vault));
    std::set<std::pair<QString, QString>> offered;  // source, the note its link opens
    for (const AutoLinkGroup& g : state.groups())
        for (const AutoLinkSuggestion& s : g.suggestions) offered.insert({s.sourcePath, s.targetPath});
    const std::set<std::pair<QString, QString>> expected = {
        {"table.md", "Plan.md"},      {"table.md", "Memory.md"},
        {"tokens.md", "2020.md"},     {"tokens.md", "cfg.md"},
        {"proj-a/README.md", "proj-a/CHANGELOG.md"}, {"proj-b/sub/usage.md", "proj-b/CHANGELOG.md"},
    };
    EXPECT_EQ(offered, expected) << "each mention once, for the nearest note of its name";
    EXPECT_EQ(view.statusText(), "6 unlinked mentions across 6 documents");
    // The backlinks panel offers no mention of a note no link can reach, and links a shared name by its path.
    const std::pair<const char*, const char*> panelCases[] = {{"x^2.md", ""},
                                                              {"proj-a/CHANGELOG.md", "proj-a/CHANGELOG"}};
    for (const auto& [note, linkTarget] : panelCases) {
        BacklinksState panel(background(), preferences);
        panel.update(FilePath::fromPath(root + "/" + note), {vault}, workspace->indexDriver().vaultIndexRevision());
        ASSERT_TRUE(waitUntil([&] { return !panel.currentFilename().isEmpty(); })) << note;
        EXPECT_EQ(panel.currentLinkTarget(), linkTarget) << note;
        if (QString(linkTarget).isEmpty()) EXPECT_TRUE(panel.unlinkedMentions().isEmpty()) << note;
    }

    view.linkAllButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !state.isLinking(); }, 20000));
    for (const auto& [name, texts] : sources)
        EXPECT_EQ(readBytes(FilePath::fromPath(root + "/" + name)), texts.second) << name.toStdString();

    // The index reads every written link as one to the note it was offered for, and nothing else links.
    const auto sourcesLinkingTo = [&](const QString& path) {
        std::set<QString> out;
        const auto target = vault->fileAtPath(path.toStdString());
        if (!target) return out;
        for (const LinkRecord& link : vault->backlinks(target->id))
            out.insert(QString::fromStdString(link.sourcePath.value_or("")));
        return out;
    };
    ASSERT_TRUE(waitUntil([&] { return sourcesLinkingTo("proj-b/CHANGELOG.md").size() == 1; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return sourcesLinkingTo("Memory.md").size() == 1; }, 10000));
    std::set<std::pair<QString, QString>> linked;
    for (const auto& [name, text] : targets)
        for (const QString& source : sourcesLinkingTo(name)) linked.insert({source, name});
    EXPECT_EQ(linked, expected);
}

// Two open folders hold a Plan each, one of them a second Plan in a subfolder. The backlinks panel of each Plan
// lists the mentions Auto-Link lists for it (each once, for the nearest Plan of its own folder) with the link
// Auto-Link writes, and its Link writes the text Auto-Link's does.
TEST_F(MentionCasesTest, TheBacklinksPanelAndAutoLinkOfferAndWriteTheSameLinks) {
    const QString a = rootOf("a"), b = rootOf("b");
    for (const auto& [path, text] : std::initializer_list<std::pair<QString, QByteArray>>{
             {a + "/Plan.md", "# Plan\n"},
             {a + "/work/Plan.md", "# Work plan\n"},
             {a + "/one.md", "see the plan here\n"},
             {a + "/two.md", "see the plan here\n"},
             {a + "/work/e.md", "the work plan\n"},
             {b + "/Plan.md", "# Plan\n"},
             {b + "/three.md", "see the plan here\n"},
         })
        write(path, text);
    ASSERT_TRUE(workspace->locationList().addLocation(FilePath::fromPath(a)));
    ASSERT_TRUE(workspace->locationList().addLocation(FilePath::fromPath(b)));
    ASSERT_TRUE(waitForPasses());
    const auto vaults = workspace->locationList().vaultsInSidebarOrder();
    ASSERT_EQ(vaults.size(), 2u);

    using Offers = std::map<std::pair<QString, QString>, std::pair<QString, QString>>;  // (root, source) -> (note, link)
    AutoLinkState autoLink(background());
    autoLink.scan(vaults);
    ASSERT_TRUE(waitUntil([&] { return !autoLink.isScanning(); }));
    Offers byAutoLink;
    std::map<QString, AutoLinkSuggestion> suggestionOf;  // by source path
    for (const AutoLinkGroup& g : autoLink.groups()) {
        for (const AutoLinkSuggestion& s : g.suggestions) {
            byAutoLink[{s.vaultRootURL, s.sourcePath}] = {s.targetPath, s.targetLinkName};
            suggestionOf[s.sourcePath] = s;
        }
    }
    EXPECT_EQ(byAutoLink, (Offers{{{a, "one.md"}, {"Plan.md", "Plan"}},
                                  {{a, "two.md"}, {"Plan.md", "Plan"}},
                                  {{a, "work/e.md"}, {"work/Plan.md", "work/Plan"}},
                                  {{b, "three.md"}, {"Plan.md", "Plan"}}}));

    Offers byPanel;
    std::optional<Backlink> oneInPanel;
    QString panelName, panelTarget;
    for (const auto& [root, path] : {std::pair{a, QString("Plan.md")}, std::pair{a, QString("work/Plan.md")},
                                     std::pair{b, QString("Plan.md")}}) {
        BacklinksState panel(background(), preferences);
        panel.update(FilePath::fromPath(root + "/" + path), vaults, workspace->indexDriver().vaultIndexRevision());
        ASSERT_TRUE(waitUntil([&] { return !panel.currentFilename().isEmpty(); })) << path.toStdString();
        for (const Backlink& m : panel.unlinkedMentions()) {
            byPanel[{m.vaultRootURL, m.sourcePath}] = {path, panel.currentLinkTarget()};
            if (root == a && m.sourcePath == "one.md") {
                oneInPanel = m;
                panelName = panel.currentFilename();
                panelTarget = panel.currentLinkTarget();
            }
        }
    }
    EXPECT_EQ(byPanel, byAutoLink);

    // Link: one.md from the panel of a's Plan, as the document area links it; two.md from Auto-Link's row.
    ASSERT_TRUE(oneInPanel);
    EXPECT_TRUE(workspace->linkUnlinkedMention(FilePath::fromPath(a + "/one.md"), panelName, panelTarget,
                                               oneInPanel->lineNumber));
    const AutoLinkSuggestion& two = suggestionOf.at("two.md");
    EXPECT_TRUE(workspace->linkUnlinkedMention(FilePath::fromPath(a + "/two.md"), two.targetFilename,
                                               two.targetLinkName, two.lineNumber));
    EXPECT_EQ(readBytes(FilePath::fromPath(a + "/one.md")), "see the [[Plan|plan]] here\n");
    EXPECT_EQ(readBytes(FilePath::fromPath(a + "/two.md")), readBytes(FilePath::fromPath(a + "/one.md")));
}

}  // namespace
}  // namespace ombrel::test
