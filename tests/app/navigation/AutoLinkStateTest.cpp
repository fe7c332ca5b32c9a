// The Auto-Link search and state on real vaults indexed by the real index: groups keyed by exact names, link
// names, the index's mention rules as the groups show them, the order, removal, Link All, overlapping scans and
// the parallel search giving the single-threaded one's result.
#include "app/navigation/AutoLinkState.h"
#include "app/platform/BackgroundWork.h"
#include "tests/app/navigation/IndexedVaults.h"
#include "tests/app/support/EventTurns.h"
#include "tests/app/support/HeldStep.h"

#include <QSignalSpy>
#include <QTimer>

#include <atomic>
#include <stop_token>

namespace ombrel::test {
namespace {

class AutoLinkStateTest : public IndexedVaultTest {
protected:
    static QStringList names(const QList<AutoLinkGroup>& groups) {
        QStringList out;
        for (const AutoLinkGroup& g : groups) out << g.targetFilename;
        return out;
    }
    static const AutoLinkGroup* group(const QList<AutoLinkGroup>& groups, const QString& name) {
        for (const AutoLinkGroup& g : groups) {
            if (g.targetFilename == name) return &g;
        }
        return nullptr;
    }
    // Every field but the ids.
    static QStringList rows(const QList<AutoLinkGroup>& groups) {
        QStringList out;
        for (const AutoLinkGroup& g : groups) {
            for (const AutoLinkSuggestion& s : g.suggestions) {
                out << QStringList{g.targetFilename, s.targetFilename, s.targetLinkName, s.sourceFilename,
                                   s.sourcePath, s.contextLine, QString::number(s.lineNumber), s.vaultRootURL}
                           .join(u'|');
            }
        }
        return out;
    }
};

// Notes sharing a name (letter case aside) are asked about together: each mention is listed once, for the note of
// that name nearest the mentioning note (its own folder's; with no folder shared, the link rule's order: the
// shorter path, then the first in byte order), with that note's path as the link name. Groups stay keyed by the
// exact name.
TEST_F(AutoLinkStateTest, ANameSharedByNotesListsEachMentionOnceForTheNearestNote) {
    const auto apart = indexedVault("apart", {{"Work/Ideas.md", "w\n"}, {"Home/ideas.md", "h\n"},
                                              {"third.md", "some ideas here\n"}, {"Work/list.md", "the Ideas\n"}});
    QStringList listed = rows(AutoLinkState::search({apart}));
    listed.sort();
    EXPECT_EQ(listed, QStringList({"Ideas|Ideas|Work/Ideas|list|Work/list.md|the Ideas|1|" + rootOf("apart"),
                                   "ideas|ideas|Home/ideas|third|third.md|some ideas here|1|" + rootOf("apart")}));

    const auto together = indexedVault("together", {{"Work/Ideas.md", "w\n"}, {"Home/Ideas.md", "h\n"},
                                                     {"third.md", "some ideas here\n"}});
    const auto one = AutoLinkState::search({together});
    EXPECT_EQ(rows(one), QStringList{"Ideas|Ideas|Home/Ideas|third|third.md|some ideas here|1|" + rootOf("together")})
        << "the line is listed once";
    EXPECT_EQ(one[0].suggestions[0].targetPath, "Home/Ideas.md");
}

TEST_F(AutoLinkStateTest, TheIndexsMentionRulesShapeTheGroupsAndTheyComeLargestFirst) {
    std::map<QString, QByteArray> notes{
        {"Comet.md", "c\n"}, {"Nova.md", "n\n"}, {"Quasar.md", "q\n"}, {"AI.md", "a\n"}, {"Go.md", "g\n"},
        {"Plan.md", "p\n"},
        {"lines.md", "first\nquasar here\nquasar again\n"},
        {"linked.md", "see [[Quasar]] and [[Nova]]\n"},
        {"short.md", "ai everywhere, AI, go and GO\n"},
        {"plan-both.md", "[[Plan]] and plan\n"},
        {"plan-only-links.md", "[[Plan]], [[Plan|the plan]]\n"},
    };
    for (int i = 0; i < 25; ++i) notes[QString("comet%1.md").arg(i, 2, 10, QChar('0'))] = "about the comet\n";
    notes["nova-a.md"] = "nova\n";
    notes["nova-b.md"] = "a nova\n";
    const auto vault = indexedVault("v", notes);
    const auto groups = AutoLinkState::search({vault});

    // Comet keeps 20 of its 25 mentions; the links to Nova, Quasar and Plan are not mentions; names under 3
    // characters are never targets.
    ASSERT_EQ(groups.size(), 4) << names(groups).join(", ").toStdString();
    EXPECT_EQ(names(groups).mid(0, 2), QStringList({"Comet", "Nova"}));
    EXPECT_EQ(groups[0].suggestions.size(), 20);
    EXPECT_EQ(groups[1].suggestions.size(), 2);
    const AutoLinkGroup* quasar = group(groups, "Quasar");
    ASSERT_TRUE(quasar);
    ASSERT_EQ(quasar->suggestions.size(), 1) << "one suggestion per note";
    EXPECT_EQ(quasar->suggestions[0].sourcePath, "lines.md");
    EXPECT_EQ(quasar->suggestions[0].lineNumber, 2);
    EXPECT_EQ(quasar->suggestions[0].contextLine, "quasar here");
    EXPECT_EQ(quasar->suggestions[0].targetLinkName, "Quasar");
    const AutoLinkGroup* plan = group(groups, "Plan");
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->suggestions.size(), 1) << "the plain occurrence beside a link counts, names inside links do not";
    EXPECT_EQ(plan->suggestions[0].sourcePath, "plan-both.md");
}

TEST_F(AutoLinkStateTest, EqualCountsKeepTheOrderTheirNamesFirstAppeared) {
    const auto first = indexedVault("first", {{"Zeta.md", "z\n"}, {"Alpha.md", "a\n"}, {"m.md", "zeta alpha\n"}});
    const auto second = indexedVault("second", {{"Beta.md", "b\n"}, {"n.md", "beta\n"}});
    QStringList expected;  // one mention each: the names in the order the index lists the notes
    for (const IndexedFile& file : first->allFiles()) {
        if (file.filename == "Zeta" || file.filename == "Alpha") expected << QString::fromStdString(file.filename);
    }
    expected << "Beta";
    EXPECT_EQ(names(AutoLinkState::search({first, second})), expected);
}

TEST_F(AutoLinkStateTest, RemovalLinkAllAndOverlappingScansKeepTheTotalTrue) {
    const auto vault = indexedVault("v", {{"Comet.md", "c\n"}, {"Nova.md", "n\n"},
                                          {"a.md", "comet\n"}, {"b.md", "comet\n"}, {"c.md", "nova\n"}});
    AutoLinkState state(background());
    QSignalSpy scanning(&state, &AutoLinkState::isScanningChanged);
    QSignalSpy applied(&state, &AutoLinkState::groupsChanged);
    state.scan({vault});
    state.scan({vault});
    EXPECT_TRUE(state.isScanning());
    ASSERT_TRUE(waitUntil([&] { return applied.count() == 2; }));
    EXPECT_FALSE(state.isScanning());
    EXPECT_EQ(scanning.count(), 2) << "on, then off when the first ended";
    ASSERT_EQ(names(state.groups()), QStringList({"Comet", "Nova"}));
    EXPECT_EQ(state.totalFound(), 3);

    // Removing a group's last suggestion drops the group; the order stays.
    state.removeSuggestion(state.groups()[1].suggestions[0].id);
    EXPECT_EQ(names(state.groups()), QStringList{"Comet"});
    EXPECT_EQ(state.totalFound(), 2);
    state.removeSuggestion(QUuid::createUuid());
    EXPECT_EQ(state.totalFound(), 2);

    // Link All calls once per suggestion in order and empties the list whatever the answers.
    QStringList called;
    state.linkAll([&](const AutoLinkSuggestion& s) {
        called << s.sourcePath;
        return false;
    });
    ASSERT_TRUE(waitUntil([&] { return !state.isLinking(); }));
    EXPECT_EQ(called, QStringList({"a.md", "b.md"}));
    EXPECT_TRUE(state.groups().isEmpty());
    EXPECT_EQ(state.totalFound(), 0);

    // With no vault a scan finds nothing.
    state.scan({});
    ASSERT_TRUE(waitUntil([&] { return !state.isScanning(); }));
    EXPECT_TRUE(state.groups().isEmpty());
}

TEST_F(AutoLinkStateTest, TheParallelSearchGivesTheSingleThreadedResult) {
    std::map<QString, QByteArray> notes;
    const QStringList words{"Orbit", "Lander", "Rover", "Probe", "Apollo", "Gemini", "Vostok", "Soyuz"};
    for (int i = 0; i < 300; ++i) {
        const QString name = words[i % words.size()] + QString::number(i / words.size());
        QByteArray text = "# " + name.toUtf8() + "\n";
        for (int k = 1; k <= 3; ++k) text += "see " + (words[(i + k) % words.size()] + QString::number((i * k) % 37)).toUtf8() + " today\n";
        if (i % 5 == 0) text += "and [[" + (words[(i + 1) % words.size()] + "1").toUtf8() + "]]\n";
        notes[(i % 3 ? "deep/" : "") + name + ".md"] = text;
    }
    const auto first = indexedVault("first", notes);
    const auto second = indexedVault("second", {{"Orbit1.md", "x\n"}, {"note.md", "orbit1 and rover2\n"}});
    const auto single = AutoLinkState::search({first, second}, 1);
    const auto parallel = AutoLinkState::search({first, second}, AutoLinkState::kSearchThreads);
    EXPECT_GT(single.size(), 20);
    EXPECT_EQ(rows(parallel), rows(single));
}

// A scan held part-way, in its mention questions: meanwhile the window's thread takes events and the state says it
// is scanning. A quit (which stops the background work first) waits only for the questions under way, which end as
// it comes, as a question of the index ends in a moment: no further question begins, and nothing is applied.
TEST_F(AutoLinkStateTest, AQuitEndsAScanBetweenItsQuestions) {
    std::map<QString, QByteArray> notes;
    for (int i = 0; i < 12; ++i) notes[QString("Topic%1.md").arg(i)] = "about topic" + QByteArray::number(i + 1) + "\n";
    const auto vault = indexedVault("v", notes);
    HeldStep question;
    const std::stop_token quit = background().courier(nullptr).stopToken();
    const std::stop_callback endUnderWay(quit, [&] { question.release(); });
    std::atomic<int> begunAfterQuit{0};
    AutoLinkState state(background(), nullptr,
                        [&](const VaultIndex& index, const std::string& name, std::int64_t excluding,
                            std::size_t sharing) {
                            if (quit.stop_requested()) ++begunAfterQuit;
                            question.hold();
                            return index.unlinkedMentions(name, excluding, sharing);
                        });
    QSignalSpy applied(&state, &AutoLinkState::groupsChanged);
    state.scan({vault});
    ASSERT_TRUE(waitUntil([&] { return question.holding() == AutoLinkState::kSearchThreads; }));
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(waitUntil([&] { return turned; }));
    EXPECT_EQ(question.holding(), AutoLinkState::kSearchThreads);
    EXPECT_TRUE(state.isScanning());

    background().stop();
    EXPECT_EQ(begunAfterQuit.load(), 0) << "the quit waited for the rest of the scan";
    EXPECT_EQ(question.reached(), AutoLinkState::kSearchThreads);
    ASSERT_TRUE(waitForEventsPostedSoFar());
    EXPECT_EQ(applied.count(), 0);
}

}  // namespace
}  // namespace ombrel::test
