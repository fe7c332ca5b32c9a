// The editor's reading position in the scroll-fraction store it shares with the preview: throttled writes with
// a final one, and the restore when the editor is shown again.
#include "app/editor/EditorNavigation.h"
#include "app/ui/FindState.h"
#include "app/ui/ScrollFractionStore.h"
#include "app/ui/Theme.h"
#include "tests/app/editor/EditorFixture.h"
#include "tests/app/support/EventTurns.h"
#include "tests/app/support/ManualClock.h"

#include <QApplication>
#include <QAbstractTextDocumentLayout>
#include <QScrollBar>

namespace ombrel::test {
namespace {

class ScrollSyncTest : public EditorTest {
protected:
    void openLongNote() {
        QByteArray lines;
        for (int i = 1; i <= 400; ++i) lines += "line " + QByteArray::number(i) + " note\n";
        openNote("long.md", lines);
        ASSERT_GT(bar()->maximum(), 100);
    }
    QScrollBar* bar() { return text().verticalScrollBar(); }
    double stored() { return ScrollFractionStore::scrollFraction(area().positionSyncID()); }
    double fractionOf(int value) { return double(value) / std::max(bar()->maximum(), 1); }
    int writes() { return coordinator().navigation().scrollWriteCount(); }
};

TEST_F(ScrollSyncTest, ScrollingWritesThrottledFractionsAndAFinalOne) {
    ManualClock clock;
    openLongNote();
    clock.advance(EditorNavigation::kScrollWriteIntervalMs * 2);  // whatever opening the note wrote is long past
    bar()->setValue(100);
    ASSERT_TRUE(waitUntil([&] { return stored() == fractionOf(100); }));
    // The first scroll's trailing write is done, and the throttle's window after it over, before the pair below.
    clock.advance(EditorNavigation::kScrollWriteIntervalMs * 2);
    const int settled = writes();

    bar()->setValue(110);
    ASSERT_TRUE(waitUntil([&] { return writes() > settled; }));
    const int afterFirst = writes();
    EXPECT_EQ(stored(), fractionOf(110));
    bar()->setValue(120);
    ASSERT_TRUE(waitForEventsPostedSoFar());
    EXPECT_EQ(writes(), afterFirst) << "the second scroll inside 16 ms writes nothing at once";
    clock.advance(EditorNavigation::kScrollWriteIntervalMs - 1);
    EXPECT_EQ(writes(), afterFirst);
    clock.advance(1);
    EXPECT_EQ(writes(), afterFirst + 1) << "the final write, 16 ms after the last scroll";
    EXPECT_EQ(stored(), fractionOf(120));
}

TEST_F(ScrollSyncTest, ShownAgainTheEditorRestoresTheStoredFractionFocusesAndFindsAgain) {
    openLongNote();
    workspace->documentTabs().setCurrentViewMode(ViewMode::preview);
    QApplication::processEvents();
    // The preview scrolled meanwhile and stored its place.
    ScrollFractionStore::setScrollFraction(area().positionSyncID(), 0.5);
    FindState& find = area().findState();
    find.activeMode = ViewMode::preview;
    find.setQuery("note");
    find.setVisible(true);
    QApplication::processEvents();
    EXPECT_TRUE(coordinator().navigation().matchRanges().empty());

    workspace->documentTabs().setCurrentViewMode(ViewMode::edit);
    EXPECT_EQ(bar()->value(), qRound(0.5 * bar()->maximum()));
    EXPECT_EQ(find.activeMode, ViewMode::edit);
    EXPECT_EQ(coordinator().navigation().matchRanges().size(), 400u);
    EXPECT_TRUE(waitUntil([&] { return find.matchCount() == 400; }));
    EXPECT_TRUE(waitUntil([&] { return text().hasFocus(); }));
    // The find ran again without moving the view to its first match.
    EXPECT_EQ(bar()->value(), qRound(0.5 * bar()->maximum()));
}

TEST_F(ScrollSyncTest, ANewPositionSyncIdStartsAtTheTop) {
    openLongNote();
    bar()->setValue(150);
    ASSERT_TRUE(waitUntil([&] { return stored() == fractionOf(150); }));
    const QUuid first = *workspace->documentTabs().activeDocumentID();
    openNote("other.md", "other\n", true);
    ASSERT_TRUE(workspace->documentTabs().activateDocument(first));
    ASSERT_TRUE(waitUntil([&] { return coordinator().shownDocument()->id() == first; }));
    QApplication::processEvents();
    EXPECT_EQ(bar()->value(), 0);
}

TEST_F(ScrollSyncTest, AScrollDuringAHighlightingPassWritesNothing) {
    ManualClock clock;
    // Styled lines, so that the pass lays out every block again and its layout announces the change.
    QByteArray lines;
    for (int i = 1; i <= 400; ++i) lines += "line " + QByteArray::number(i) + " **note** `code`\n";
    openNote("styled.md", lines);
    ASSERT_GT(bar()->maximum(), 300);
    clock.advance(EditorNavigation::kScrollWriteIntervalMs * 2);  // whatever opening the note wrote is long past
    bar()->setValue(100);
    ASSERT_TRUE(waitUntil([&] { return stored() == fractionOf(100); }));
    clock.advance(EditorNavigation::kScrollWriteIntervalMs * 2);  // its trailing write and the window after it
    const int settled = writes();
    const int suppressed = coordinator().navigation().scrollSuppressCount();

    // The view moved by the pass itself: as its layout announces the restyled blocks, the view scrolls.
    bool scrolledInPass = false;
    const QMetaObject::Connection moved =
        QObject::connect(text().document()->documentLayout(), &QAbstractTextDocumentLayout::update, &text(), [&] {
            if (scrolledInPass || !coordinator().isHighlightingInProgress()) return;
            scrolledInPass = true;
            bar()->setValue(250);
        });
    Theme::applyAppearance(true);  // a full pass in the new colours
    const bool passScrolled = waitUntil([&] { return scrolledInPass; });
    QObject::disconnect(moved);
    ASSERT_TRUE(passScrolled);
    // Had the scroll been taken, its write would be done once what it posted has run and its window is over.
    ASSERT_TRUE(waitForEventsPostedSoFar());
    clock.advance(EditorNavigation::kScrollWriteIntervalMs * 2);

    EXPECT_EQ(bar()->value(), 250);
    EXPECT_EQ(writes(), settled);
    EXPECT_EQ(stored(), fractionOf(100));
    EXPECT_EQ(coordinator().navigation().scrollSuppressCount(), suppressed + 1);
    EXPECT_EQ(lastLog("scrollViewDidScroll suppressed"), QString::fromUtf8("scrollViewDidScroll suppressed \u00D7%1")
                                                             .arg(suppressed + 1));

    // Outside a pass the same scroll is the reader's again.
    bar()->setValue(260);
    EXPECT_TRUE(waitUntil([&] { return stored() == fractionOf(260); }));
}

}  // namespace
}  // namespace ombrel::test
