// The outline's state: the debounced parse on the thread pool and what it publishes, the stored visibility, and
// the choose action's calls.
#include "app/platform/Preferences.h"
#include "app/ui/DocumentAreaStates.h"
#include "tests/app/support/ScopedAppHome.h"
#include "app/platform/BackgroundWork.h"

#include <QCoreApplication>
#include <QSet>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>

namespace ombrel {
namespace {

class OutlineStateTest : public ::testing::Test {
protected:
    test::ScopedAppHome home;
    BackgroundWork background;
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>(Preferences::defaultFilePath());
};

QStringList titles(const OutlineState& state) {
    QStringList list;
    for (const HeadingItem& h : state.headings()) list << h.title;
    return list;
}

TEST_F(OutlineStateTest, ParsesIntoItemsWithFreshIdsRangesAndAnchors) {
    const QString text = QStringLiteral("intro\r\n# \u00c9t\u00e9 **\U0001F4D3**\r\nSetext\n---\n```\n# code\n```\n");
    const QList<HeadingItem> first = OutlineState::parseHeadingItems(text);
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].level, 1);
    EXPECT_EQ(first[0].title, QStringLiteral("\u00c9t\u00e9 \U0001F4D3"));
    EXPECT_EQ(first[0].range, (editing::TextRange{7, 12}));  // UTF-16 units, the CR left out
    EXPECT_EQ(text.mid(first[0].range.location, first[0].range.length), QStringLiteral("# \u00c9t\u00e9 **\U0001F4D3**"));
    EXPECT_EQ(first[0].previewAnchor, (PreviewSourceAnchor{2, 1, 2, 12, 0}));
    EXPECT_EQ(first[1].level, 2);
    EXPECT_EQ(first[1].title, "Setext");
    EXPECT_EQ(first[1].previewAnchor, (PreviewSourceAnchor{3, 1, 4, 3, 0}));

    // A parse of the same text gives the same headings under new ids.
    const QList<HeadingItem> second = OutlineState::parseHeadingItems(text);
    ASSERT_EQ(second.size(), 2);
    EXPECT_NE(first[0].id, second[0].id);
    EXPECT_NE(first[0].id, first[1].id);
    EXPECT_NE(first[0], second[0]);
    HeadingItem sameId = second[0];
    sameId.id = first[0].id;
    EXPECT_EQ(sameId, first[0]);
    EXPECT_EQ(qHash(sameId), qHash(first[0]));
    EXPECT_TRUE(OutlineState::parseHeadingItems(QString()).isEmpty());
}

TEST_F(OutlineStateTest, EveryHeadingOfAParseHasAnIdOfItsOwnAndEveryParseNewOnes) {
    QString text;
    for (int i = 0; i < 2000; ++i) text += QStringLiteral("## Heading %1\n\ntext\n\n").arg(i);
    const QList<HeadingItem> first = OutlineState::parseHeadingItems(text);
    const QList<HeadingItem> second = OutlineState::parseHeadingItems(text);
    ASSERT_EQ(first.size(), 2000);
    QSet<QUuid> firstIds;
    for (const HeadingItem& h : first) {
        firstIds.insert(h.id);
        EXPECT_EQ(h.id.version(), QUuid::Random);
        EXPECT_EQ(h.id.variant(), QUuid::DCE);
    }
    EXPECT_EQ(firstIds.size(), first.size());
    QSet<QUuid> secondIds;
    for (const HeadingItem& h : second) secondIds.insert(h.id);
    EXPECT_EQ(secondIds.size(), second.size());
    EXPECT_FALSE(firstIds.intersects(secondIds));
}

// Without a parser of its own the state parses each text from the one published before it: after every edit, the
// outline is that of a whole parse of the text.
TEST_F(OutlineStateTest, ATypedChangeGivesTheHeadingsOfAWholeParse) {
    OutlineState state(background, preferences);
    QSignalSpy published(&state, &OutlineState::headingsChanged);
    QString text;
    for (int i = 0; i < 40; ++i) text += QStringLiteral("# Part %1\n\nSome text.\n\n## Sub %1\n\nMore text.\n\n").arg(i);
    const auto described = [](const QList<HeadingItem>& items) {  // readable where it fails
        std::string s;
        for (const HeadingItem& h : items) {
            const PreviewSourceAnchor& a = h.previewAnchor;
            s += QStringLiteral("[%1 '%2' %3+%4 %5:%6-%7:%8]\n")
                     .arg(h.level).arg(h.title).arg(h.range.location).arg(h.range.length)
                     .arg(a.startLine).arg(a.startColumn).arg(a.endLine).arg(a.endColumn).toStdString();
        }
        return s;
    };
    const QList<std::function<void(QString&)>> edits = {
        [](QString& t) { t.insert(t.indexOf("Some text.") + 4, "x"); },   // a letter in a paragraph
        [](QString& t) { t.insert(t.indexOf("Some text."), "### "); },    // a paragraph made a heading
        [](QString& t) { t.remove(t.indexOf("## Sub 3"), 3); },           // a heading made a paragraph
        [](QString& t) { t.insert(t.indexOf("More text.") + 10, "\n---"); },  // an underline
        [](QString& t) { t.insert(t.indexOf("# Part 20"), "```\n"); },   // a fence: the whole text again
        [](QString& t) { t = "# Other note\n\n" + t.mid(t.size() / 2); },  // another note's text
    };
    int expected = 0;
    state.scheduleParse(text);
    for (const auto& edit : edits) {
        ASSERT_TRUE(published.wait(5000));
        ASSERT_EQ(published.count(), ++expected);
        EXPECT_EQ(described(state.headings()), described(OutlineState::parseHeadingItems(text)));
        edit(text);
        state.scheduleParse(text);
    }
    ASSERT_TRUE(published.wait(5000));
    EXPECT_EQ(described(state.headings()), described(OutlineState::parseHeadingItems(text)));
}

// Told where each text handed over differs from the one before it, the state compares no more than that: bursts of
// edits far apart, one told as no change at all, and one told from a text that was never scheduled.
TEST_F(OutlineStateTest, EditsToldWhereTheyChangedTheTextGiveTheHeadingsOfAWholeParse) {
    OutlineState state(background, preferences);
    QSignalSpy published(&state, &OutlineState::headingsChanged);
    QString text;
    for (int i = 0; i < 40; ++i) text += QStringLiteral("# Part %1\n\nSome text.\n\n## Sub %1\n\nMore text.\n\n").arg(i);
    const auto titlesOfWholeParse = [&] {
        QStringList list;
        for (const HeadingItem& h : OutlineState::parseHeadingItems(text)) list << h.title;
        return list.join(", ").toStdString();
    };
    // Replaces `removed` units at `at` and schedules the new text, told from the text before.
    const auto edit = [&](qsizetype at, qsizetype removed, const QString& inserted) {
        ASSERT_GE(at, 0);
        const QString before = text;
        text = QString(text).replace(at, removed, inserted);  // a string of its own, as each hand-over's
        state.scheduleParse(text, before, DifferingStretch{at, at + removed, at + inserted.size()});
    };
    state.scheduleParse(text);
    ASSERT_TRUE(published.wait(5000));

    const struct Burst {
        const char* name;
        std::function<void()> edits;
    } bursts[] = {
        // Letters replaced, the text's length kept: a parse told less than all three would read lines as before.
        {"a title changed near the end, then near the start, then in the middle", [&] {
             edit(text.indexOf("# Part 38") + 2, 1, "C");
             edit(text.indexOf("# Part 1") + 2, 1, "D");
             edit(text.indexOf("## Sub 20") + 3, 1, "T");
         }},
        {"a heading near the end, a letter near the start, a heading taken in the middle", [&] {
             edit(text.lastIndexOf("More text."), 0, "# Late\n\n");
             edit(text.indexOf("Some text.") + 2, 0, "x");
             edit(text.indexOf("## Sub 21"), 3, "");
         }},
        {"nothing changed, then a heading", [&] {
             edit(text.indexOf("Some text."), 0, "");
             edit(text.indexOf("More text."), 0, "## Early\n\n");
         }},
        {"told from a text never scheduled, then told from the last", [&] {
             // A title changed, told as a change at the start of another text: the parse cannot take it.
             const QString changed = QString(text).replace(text.indexOf("# Part 30") + 2, 1, "Q");
             const QString other = QString(changed).replace(0, 1, "X");
             text = changed;
             state.scheduleParse(text, other, DifferingStretch{0, 1, 1});
             edit(text.indexOf("# Part 25") + 2, 1, "R");
         }},
    };
    for (const Burst& burst : bursts) {
        burst.edits();
        ASSERT_TRUE(published.wait(5000)) << burst.name;
        EXPECT_EQ(titles(state).join(", ").toStdString(), titlesOfWholeParse()) << burst.name;
    }
}

// A parse started while the one before it still runs starts from the last one published, not from the text the
// changes since were told from.
TEST_F(OutlineStateTest, EditsToldWhileAParseRunsGiveTheHeadingsOfAWholeParse) {
    OutlineState state(background, preferences);
    QSignalSpy published(&state, &OutlineState::headingsChanged);
    QString text;
    for (int i = 0; i < 40; ++i) text += QStringLiteral("# Part %1\n\nSome text.\n\n## Sub %1\n\nMore text.\n\n").arg(i);
    state.scheduleParse(text);
    ASSERT_TRUE(published.wait(5000));

    // Every worker busy: the next two parses start, one after the other, and wait.
    std::latch release(1);
    const auto releaseAtEnd = qScopeGuard([&] { release.count_down(); });
    for (int i = 0; i < background.general().threadCount(); ++i) background.run([&] { release.wait(); });
    // Titles changed, the length kept: a parse told the wrong start would read the lines as before.
    for (const char* title : {"# Part 38", "# Part 1"}) {
        const QString before = text;
        const qsizetype at = text.indexOf(QLatin1String(title)) + 2;
        text = QString(text).replace(at, 1, "C");
        state.scheduleParse(text, before, DifferingStretch{at, at + 1, at + 1});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isParseScheduled(); }, 5000));
    }
    release.count_down();
    ASSERT_TRUE(QTest::qWaitFor([&] { return published.count() == 3; }, 5000));
    QStringList whole;
    for (const HeadingItem& h : OutlineState::parseHeadingItems(text)) whole << h.title;
    EXPECT_EQ(titles(state).join(", ").toStdString(), whole.join(", ").toStdString());
}

TEST_F(OutlineStateTest, RequestsWithinTheDelayPublishOnceTheLastText) {
    OutlineState state(background, preferences);
    QSignalSpy published(&state, &OutlineState::headingsChanged);
    state.scheduleParse("# First");
    QTimer::singleShot(100, &state, [&] { state.scheduleParse("# Second\n## Sub"); });
    ASSERT_TRUE(published.wait(5000));
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(titles(state), QStringList({"Second", "Sub"}));

    // The next request publishes again, even when it finds nothing; no stray result came in between.
    state.scheduleParse("no headings");
    ASSERT_TRUE(published.wait(5000));
    EXPECT_EQ(published.count(), 2);
    EXPECT_TRUE(state.headings().isEmpty());
}

TEST_F(OutlineStateTest, AnOlderParseFinishingLastIsDropped) {
    std::latch release(1);
    std::atomic<bool> slowStarted = false;
    OutlineState state(background, preferences, [&](const QString& text) {
        if (text == "# Old") {
            slowStarted = true;
            release.wait();
        }
        return OutlineState::parseHeadingItems(text);
    });
    QSignalSpy published(&state, &OutlineState::headingsChanged);
    state.scheduleParse("# Old");
    ASSERT_TRUE(QTest::qWaitFor([&] { return slowStarted.load(); }, 5000));
    state.scheduleParse("# New");
    ASSERT_TRUE(published.wait(5000));
    EXPECT_EQ(titles(state), QStringList({"New"}));

    release.count_down();
    background.waitForIdle();  // the old parse has posted its result
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(titles(state), QStringList({"New"}));
}

TEST_F(OutlineStateTest, AParseOutlivingItsStateIsDropped) {
    std::latch release(1);
    std::atomic<bool> started = false;
    auto state = std::make_unique<OutlineState>(background, preferences, [&](const QString& text) {
        started = true;
        release.wait();
        return OutlineState::parseHeadingItems(text);
    });
    state->scheduleParse("# Gone");
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 5000));
    state.reset();
    release.count_down();
    background.waitForIdle();
    QCoreApplication::sendPostedEvents();  // no crash: the result finds no state
}

TEST_F(OutlineStateTest, VisibilityIsStoredForTheNextState) {
    {
        OutlineState state(background, preferences);
        EXPECT_FALSE(state.isVisible());
        state.setVisible(true);
    }
    EXPECT_TRUE(OutlineState(background, preferences).isVisible());
    preferences->waitForWrites();
    EXPECT_TRUE(OutlineState(background, std::make_shared<Preferences>(Preferences::defaultFilePath())).isVisible());
}

TEST_F(OutlineStateTest, ChoosingCallsTheEditorThenThePreviewAndSkipsWhatIsUnset) {
    OutlineState state(background, preferences);
    const HeadingItem heading = OutlineState::parseHeadingItems("text\n## Two").front();
    state.choose(heading);  // neither set: nothing happens

    QStringList calls;
    state.scrollToPreviewAnchor = [&](const PreviewSourceAnchor& a) { calls << QString("preview %1:%2").arg(a.startLine).arg(a.startColumn); };
    state.choose(heading);
    state.scrollToRange = [&](editing::TextRange r) { calls << QString("editor %1+%2").arg(r.location).arg(r.length); };
    state.choose(heading);
    state.scrollToPreviewAnchor = nullptr;
    state.choose(heading);
    EXPECT_EQ(calls, QStringList({"preview 2:1", "editor 5+6", "preview 2:1", "editor 5+6"}));
}

}  // namespace
}  // namespace ombrel
