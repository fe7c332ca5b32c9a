// The Auto-Link window over the real state of real indexed vaults: its three contents and the header that
// follows the fields on its own, the row's two buttons, the window's kind, and screenshots.
#include "app/navigation/AutoLinkView.h"
#include "app/ui/WindowClassification.h"
#include "tests/app/navigation/IndexedVaults.h"
#include "tests/app/navigation/PanelTestSupport.h"

#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

namespace ombrel::test {
namespace {

// Each test drives an AutoLinkState by scanning or by clicking in the view, then reads back the
// view's content, status text and rows. The fixture's vault gives three suggestions in two groups:
// Comet, mentioned in a.md and b.md, and Nova, mentioned in c.md. SetUp shows the view without
// scanning, so a test that needs rows must scan first. The scan runs in the background and its end
// is awaited through the event loop. The two actions only record source paths, and linkAnswer
// decides whether a link counts as done.
class AutoLinkViewTest : public IndexedVaultTest {
protected:
    void SetUp() override {
        // The counts and row numbers in the tests rest on these notes; another mention of comet or
        // nova would change them. The tag and the length of a.md matter only to the screenshots,
        // as no assertion reads that text.
        vault = indexedVault("v", {{"Comet.md", "c\n"}, {"Nova.md", "n\n"},
                                   {"a.md", "the comet <b>came</b> back, a long line of text that wraps over two "
                                            "lines of the list and then has to stop with an ellipsis at the end "
                                            "of its second line because there is more of it than fits\n"},
                                   {"b.md", "comet\n"}, {"c.md", "a nova\n"}});
        // Captures this, so linkAnswer is read at each click and a test can change the outcome
        // without rebuilding the view.
        actions.link = [this](const AutoLinkSuggestion& s) {
            linked << s.sourcePath;
            return linkAnswer;
        };
        actions.navigate = [this](const AutoLinkSuggestion& s) { navigated << s.sourcePath; };
        view = std::make_unique<AutoLinkView>(state, actions);
        view->resize(520, 500);
        view->show();
    }
    void scanAndWait() {
        state.scan({vault});
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return !state.isScanning(); }));
    }
    void save(const char* name, bool dark) {
        ASSERT_TRUE(shoot(*view).save(QStringLiteral(OMBREL_NAVIGATION_ARTIFACT_DIR) + "/autolink-" + name +
                                      (dark ? "-dark.png" : "-light.png")));
    }
    QListView& list() { return *view->list(); }

    std::shared_ptr<VaultIndex> vault;
    // Declared before the view, and so destroyed after it, because the view works on this object
    // by reference.
    AutoLinkState state{background()};
    AutoLinkView::Actions actions;
    QStringList linked, navigated;
    bool linkAnswer = true;
    std::unique_ptr<AutoLinkView> view;
};

TEST_F(AutoLinkViewTest, TheHeaderAndTheContentFollowTheState) {
    // Before any scan there are no groups, which shows the same content as a list whose
    // suggestions have all been linked.
    EXPECT_EQ(view->content(), AutoLinkView::Content::allLinked);
    EXPECT_EQ(view->statusText(), "0 unlinked mentions across 0 documents");
    EXPECT_FALSE(view->linkAllButton()->isVisible());

    state.scan({vault});
    // Read straight after scan() with no event turn between, so the switch to scanning has to be
    // immediate.
    EXPECT_EQ(view->content(), AutoLinkView::Content::scanning);
    EXPECT_EQ(view->statusText(), "Scanning vault...");
    ASSERT_TRUE(waitUntil([&] { return !state.isScanning(); }));
    EXPECT_EQ(view->content(), AutoLinkView::Content::results);
    // The documents counted are the mentioned notes, one per group: a.md, b.md and c.md hold the
    // three mentions, but only Comet and Nova are counted.
    EXPECT_EQ(view->statusText(), "3 unlinked mentions across 2 documents");
    EXPECT_TRUE(view->linkAllButton()->isVisible());
    // Two group headers plus three suggestions.
    EXPECT_EQ(list().model()->rowCount(), 5);

    // During a re-scan the spinner shows while Link All still offers the previous groups.
    state.scan({vault});
    EXPECT_EQ(view->content(), AutoLinkView::Content::scanning);
    EXPECT_TRUE(view->linkAllButton()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !state.isScanning(); }));

    QTest::mouseClick(view->linkAllButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !state.isLinking(); }));
    EXPECT_EQ(linked.size(), 3);
    EXPECT_EQ(view->content(), AutoLinkView::Content::allLinked);
    EXPECT_EQ(view->statusText(), "0 unlinked mentions across 0 documents");
}

TEST_F(AutoLinkViewTest, TextOpensTheNoteAndLinkRemovesTheRowOnlyWhenItWorked) {
    scanAndWait();
    // A copy, because the successful link below removes this suggestion from the state's list
    // while its id and path are still needed.
    const AutoLinkSuggestion first = state.groups()[0].suggestions[0];
    const int row = *view->rowOf(first.id);
    // Near the left edge, to hit the row's text and not its link button.
    click(list(), QPoint(view->rowRect(row).left() + 30, view->rowRect(row).center().y()));
    EXPECT_EQ(navigated, QStringList{first.sourcePath});
    EXPECT_TRUE(view->rowOf(first.id)) << "the row stays listed";

    linkAnswer = false;
    click(list(), view->linkButtonRect(row)->center());
    EXPECT_EQ(linked, QStringList{first.sourcePath});
    EXPECT_TRUE(view->rowOf(first.id)) << "a failed link changes nothing";
    EXPECT_EQ(state.totalFound(), 3);

    linkAnswer = true;
    // The row is looked up again by id, since row numbers hold only as long as the list is
    // unchanged.
    click(list(), view->linkButtonRect(*view->rowOf(first.id))->center());
    EXPECT_FALSE(view->rowOf(first.id));
    EXPECT_EQ(view->statusText(), "2 unlinked mentions across 2 documents");

    // Nova is still at index 1: Comet went from two suggestions to one and so kept its group.
    const AutoLinkSuggestion only = state.groups()[1].suggestions[0];
    ASSERT_TRUE(view->headerRowOf("Nova"));
    click(list(), view->linkButtonRect(*view->rowOf(only.id))->center());
    EXPECT_FALSE(view->headerRowOf("Nova")) << "the section goes with its last row";
    EXPECT_EQ(view->statusText(), "1 unlinked mentions across 1 documents");
}

TEST_F(AutoLinkViewTest, EveryCommandOpensItsOwnPanelWindowOnTheOneState) {
    QWidget owner;
    // QPointer turns null when the window is deleted, which is how the test sees below that
    // closing destroys it.
    QPointer<QWidget> first = AutoLinkView::openWindow(state, actions, &owner);
    QPointer<QWidget> second = AutoLinkView::openWindow(state, actions, &owner);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    for (QWidget* window : {first.data(), second.data()}) {
        EXPECT_TRUE(window->isWindow());
        EXPECT_EQ(window->windowTitle(), "Auto-Link");
        EXPECT_TRUE(window->windowFlags().testFlag(Qt::Tool));
        EXPECT_EQ(WindowClassification::role(window), WindowRole::panel);
        EXPECT_FALSE(WindowClassification::isDocumentWindow(window));
        EXPECT_EQ(window->size(), QSize(520, 500));
        EXPECT_EQ(window->minimumSize(), QSize(400, 300));
        EXPECT_TRUE(window->isVisible());
    }
    // One scan, started after both windows exist, has to reach both through the shared state.
    scanAndWait();
    for (QWidget* window : {first.data(), second.data()}) {
        EXPECT_EQ(window->findChild<AutoLinkView*>()->content(), AutoLinkView::Content::results);
    }
    first->close();
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); }));
    ASSERT_TRUE(second);
    // The results belong to the state, so closing one window leaves all three suggestions for the
    // other.
    EXPECT_EQ(state.totalFound(), 3);
    second->close();
}

TEST_F(AutoLinkViewTest, ScreenshotsOfTheThreeContents) {
    inBothAppearances([&](bool dark) {
        save("all-linked", dark);
    });
    // The all-linked shots must come before this first scan, and the scanning shots before the
    // wait for its end.
    state.scan({vault});
    inBothAppearances([&](bool dark) { save("scanning", dark); });
    ASSERT_TRUE(waitUntil([&] { return !state.isScanning(); }));
    QCoreApplication::processEvents();
    // The pointer is placed before the shots so that the results are pictured with a hovered row.
    hover(list(), view->rowRect(1).center());
    EXPECT_EQ(view->hoveredRow(), 1);
    inBothAppearances([&](bool dark) { save("results", dark); });
}

}  // namespace
}  // namespace ombrel::test
