// The backlinks state on real vaults indexed by the real index: the debounce, the clear, what one computation
// gathers (linked rows with their lines, unlinked mentions without the notes that already link) and the link
// target it names.
#include "app/navigation/BacklinksState.h"
#include "app/platform/Preferences.h"
#include "tests/app/navigation/IndexedVaults.h"

#include <QSignalSpy>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace ombrel::test {
namespace {

class BacklinksStateTest : public IndexedVaultTest {
protected:
    FilePath note(const QString& vault, const QString& relative) const {
        return FilePath::fromPath(rootOf(vault) + "/" + relative);
    }
    static QStringList paths(const QList<Backlink>& list) {
        QStringList out;
        for (const Backlink& b : list) out << b.sourcePath;
        return out;
    }
};

TEST_F(BacklinksStateTest, VisibilityIsTheStoredPreference) {
    {
        BacklinksState state(background(), preferences);
        EXPECT_FALSE(state.isVisible());
        state.setVisible(true);
        EXPECT_TRUE(preferences->boolValue("backlinksVisible"));
    }
    BacklinksState again(background(), preferences);
    EXPECT_TRUE(again.isVisible());
}

TEST_F(BacklinksStateTest, UpdatesWithinTheWaitComputeOnceForTheLastFileAndNoneClearsOnTheNextTurn) {
    const auto vault = indexedVault("v", {{"Alpha.md", "alpha\n"}, {"Beta.md", "beta\n"},
                                          {"Gamma.md", "gamma\n"}, {"refs.md", "[[Gamma]] and [[Beta]]\n"}});
    BacklinksState state(background(), preferences);
    QSignalSpy publications(&state, &BacklinksState::backlinksChanged);
    state.update(note("v", "Alpha.md"), {vault}, 1);
    state.update(note("v", "Beta.md"), {vault}, 1);
    state.update(note("v", "Gamma.md"), {vault}, 1);
    ASSERT_TRUE(publications.wait(3000));
    EXPECT_EQ(state.currentFilename(), "Gamma");
    EXPECT_EQ(paths(state.backlinks()), QStringList{"refs.md"});
    EXPECT_FALSE(publications.wait(BacklinksState::kDebounceMs * 2)) << "one computation only";
    EXPECT_EQ(publications.count(), 1);

    // None clears on the next turn of the event loop, and a pending update is dropped.
    state.update(note("v", "Beta.md"), {vault}, 1);
    state.update(std::nullopt, {vault}, 1);
    EXPECT_EQ(state.currentFilename(), "Gamma");
    QCoreApplication::processEvents();
    EXPECT_EQ(state.currentFilename(), "");
    EXPECT_EQ(state.currentLinkTarget(), "");
    EXPECT_TRUE(state.backlinks().isEmpty());
    EXPECT_TRUE(state.unlinkedMentions().isEmpty());
    EXPECT_FALSE(publications.wait(BacklinksState::kDebounceMs * 2)) << "the pending update was cancelled";

    // A file no index knows publishes empty lists and names.
    state.update(note("v", "Alpha.md"), {vault}, 1);
    ASSERT_TRUE(waitUntil([&] { return state.currentFilename() == "Alpha"; }));
    state.update(FilePath::fromPath(notesFolder + "/elsewhere/Beta.md"), {vault}, 1);
    ASSERT_TRUE(waitUntil([&] { return state.currentFilename().isEmpty(); }));
    EXPECT_TRUE(state.backlinks().isEmpty());
    EXPECT_TRUE(state.unlinkedMentions().isEmpty());
}

// A slow computation for one note that ends after a fast one for the note opened next is dropped: the lists
// stay the open note's. The slowness is a gate the test holds, not a race. Asking for another note also takes
// the shown note's lists away on the next turn, before the new ones are ready.
TEST_F(BacklinksStateTest, AResultForAnotherNoteIsNeverShown) {
    const auto vault = indexedVault("v", {{"Slow.md", "s\n"}, {"Fast.md", "f\n"},
                                          {"both.md", "[[Slow]] and [[Fast]]\n"}, {"slow-only.md", "[[Slow]]\n"}});
    std::mutex mutex;
    std::condition_variable gate;
    bool open = false;
    std::atomic<int> slowStarted{0}, slowEnded{0};
    BacklinksState state(background(), preferences, [&](const std::string& path, const auto& vaults, auto& names,
                                                        qint64 revision) {
        const bool slow = path.ends_with("/Slow.md");
        if (slow) {
            ++slowStarted;
            std::unique_lock lock(mutex);
            gate.wait(lock, [&] { return open; });
        }
        auto result = BacklinksState::compute(path, vaults, names, revision);
        if (slow) ++slowEnded;
        return result;
    });
    const auto release = [&](bool value) {
        {
            std::lock_guard lock(mutex);
            open = value;
        }
        gate.notify_all();
    };

    state.update(note("v", "Slow.md"), {vault}, 1);
    ASSERT_TRUE(waitUntil([&] { return slowStarted == 1; }));
    state.update(note("v", "Fast.md"), {vault}, 1);
    ASSERT_TRUE(waitUntil([&] { return state.currentFilename() == "Fast"; }));
    EXPECT_EQ(paths(state.backlinks()), QStringList{"both.md"});

    release(true);
    ASSERT_TRUE(waitUntil([&] { return slowEnded == 1; }));
    background().waitForIdle();  // its result has been handed to the main thread
    QCoreApplication::processEvents();
    EXPECT_EQ(state.currentFilename(), "Fast") << "the late result of the note shown before";
    EXPECT_EQ(paths(state.backlinks()), QStringList{"both.md"});

    // Back to the slow note: Fast's lists go at once, Slow's come when its computation ends.
    release(false);
    state.update(note("v", "Slow.md"), {vault}, 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(state.currentFilename(), "");
    EXPECT_TRUE(state.backlinks().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return slowStarted == 2; }));
    EXPECT_TRUE(state.backlinks().isEmpty());
    release(true);
    ASSERT_TRUE(waitUntil([&] { return state.currentFilename() == "Slow"; }));
    EXPECT_EQ(paths(state.backlinks()), QStringList({"both.md", "slow-only.md"}));
}

TEST_F(BacklinksStateTest, LinkedRowsCarryTheirLinesAndNotesThatLinkAreNotAlsoUnlinked) {
    const auto vault = indexedVault("v", {
        {"Thorium.md", "# Thorium\n"},
        {"b-links.md", "first\n\t  see [[Thorium]] here \t\n"},
        {"a-both.md", "[[Thorium|the metal]]\nthorium again\n"},
        {"mentions.md", "intro\nwe use thorium\nthorium twice\n"},
        {"inside.md", "only [[thorium]] here\n"},
        {"twice.md", "[[Thorium]]\nand [[Thorium]] again\n"},
        {"unrelated.md", "nothing to see\n"},
    });
    BacklinksState state(background(), preferences);
    state.update(note("v", "Thorium.md"), {vault}, 1);
    ASSERT_TRUE(waitUntil([&] { return !state.backlinks().isEmpty(); }));

    EXPECT_EQ(paths(state.backlinks()), QStringList({"a-both.md", "b-links.md", "inside.md", "twice.md", "twice.md"}))
        << "by source name, a note that links twice listed twice";
    const Backlink& linked = state.backlinks().at(1);
    EXPECT_EQ(linked.sourceFilename, "b-links");
    EXPECT_EQ(linked.contextLine, "see [[Thorium]] here");
    EXPECT_EQ(linked.lineNumber, 2);
    EXPECT_EQ(linked.vaultRootURL, rootOf("v"));

    ASSERT_EQ(paths(state.unlinkedMentions()), QStringList{"mentions.md"});
    const Backlink& mention = state.unlinkedMentions().at(0);
    EXPECT_EQ(mention.lineNumber, 2) << "the first line that names it";
    EXPECT_EQ(mention.contextLine, "we use thorium");
    EXPECT_EQ(state.currentLinkTarget(), "Thorium");

    // Every computation makes new ids, also for the same places.
    const QUuid before = state.unlinkedMentions().at(0).id;
    QSignalSpy publications(&state, &BacklinksState::unlinkedMentionsChanged);
    state.update(note("v", "Thorium.md"), {vault}, 2);
    ASSERT_TRUE(publications.wait(3000));
    EXPECT_NE(state.unlinkedMentions().at(0).id, before);

    // Linking takes out only that entry.
    state.removeUnlinkedMention(state.unlinkedMentions().at(0).id);
    EXPECT_TRUE(state.unlinkedMentions().isEmpty());
}

TEST_F(BacklinksStateTest, TheContextLineIsEmptyWhenTheNoteChangedOrIsNotText) {
    const auto vault = indexedVault("v", {{"Target.md", "t\n"}, {"short.md", "a\nb\nc [[Target]]\n"},
                                          {"latin.md", "x\n[[Target]] caf\xc3\xa9\n"}});
    // The notes change after indexing: one loses lines, the other stops being UTF-8.
    write(rootOf("v") + "/short.md", "a\n");
    write(rootOf("v") + "/latin.md", "x\n[[Target]] caf\xe9\n");
    BacklinksState state(background(), preferences);
    state.update(note("v", "Target.md"), {vault}, 1);
    ASSERT_TRUE(waitUntil([&] { return state.backlinks().size() == 2; }));
    for (const Backlink& b : state.backlinks()) EXPECT_EQ(b.contextLine, "") << b.sourcePath.toStdString();
    EXPECT_EQ(state.backlinks().at(1).lineNumber, 3);
}

// What a link to the note writes: its name while no other note of its vault shares it (case ignored under full
// folding), else its path without the extension. Notes of other vaults do not count: a link is read in its own
// vault (as Auto-Link writes it too).
TEST_F(BacklinksStateTest, TheLinkTargetIsTheShortestNameNoOtherNoteOfItsVaultShares) {
    const auto first = indexedVault("one", {{"Solo.md", "s\n"},
                                            {"shared/Plan.md", "p\n"},
                                            {"projects/Thorium.md", "t\n"},
                                            {"archive/thorium.md", "t\n"},
                                            {"Notes/Straße.md", "s\n"},
                                            {"notes/STRASSE.md", "s\n"},
                                            {"Ideas.md", "i\n"}});
    const auto second = indexedVault("two", {{"shared/Plan.md", "p\n"},
                                             {"Go.md", "g\n"},
                                             {"talk.md", "let us go, GO\n"},
                                             {"ide\xcc\x81" "as.md", "decomposed, another name\n"},
                                             {"IDEAS.md", "i\n"}});
    struct Case {
        QString vault, path, target;
    };
    const Case cases[] = {
        {"one", "Solo.md", "Solo"},
        {"one", "projects/Thorium.md", "projects/Thorium"},  // the name is shared in its vault, ignoring case
        {"one", "archive/thorium.md", "archive/thorium"},
        {"one", "Notes/Straße.md", "Notes/Straße"},          // ß and SS fold alike
        {"one", "Ideas.md", "Ideas"},                        // IDEAS is another vault's
        {"two", "ide\u0301as.md", "ide\u0301as"},
        {"one", "shared/Plan.md", "Plan"},                   // the same path in another vault
        {"two", "shared/Plan.md", "Plan"},
        {"two", "Go.md", "Go"},
    };
    BacklinksState state(background(), preferences);
    for (const Case& c : cases) {
        QSignalSpy publications(&state, &BacklinksState::backlinksChanged);
        state.update(note(c.vault, c.path), {first, second}, 7);
        ASSERT_TRUE(publications.wait(3000)) << c.path.toStdString();
        EXPECT_EQ(state.currentLinkTarget(), c.target) << c.path.toStdString();
        if (c.path == "Go.md") EXPECT_TRUE(state.unlinkedMentions().isEmpty()) << "a two-character name";
    }
}

}  // namespace
}  // namespace ombrel::test
