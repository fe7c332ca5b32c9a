// The backlinks panel over the real state of a real indexed vault: its rows, the closed "Unlinked (n)" group,
// clicks that ask to open or link, the hovered "Link" button, what hiding forgets, and screenshots.
#include "app/navigation/BacklinksView.h"
#include "app/navigation/PanelPieces.h"
#include "tests/app/navigation/IndexedVaults.h"
#include "tests/app/navigation/PanelTestSupport.h"

#include <QListView>
#include <QSignalSpy>

namespace ombrel::test {
namespace {

// Drives a real BacklinksView over a BacklinksState fed from an indexed vault, with clicks and
// hovers sent to its list. The fixture waits for the unlinked mentions before it builds the view,
// so its tests start from linked rows 0 and 1 and a closed group header at row 2; opening the
// header adds the mentions as rows 3 and 4. The tests then change the state or the view's
// visibility and check rows, badge and signals. The text line test needs no vault and takes its
// colour from this function.
QColor anyColour() { return Qt::black; }

// Whatever fonts the machine has: a line given its own size shows its whole text.
TEST(PanelTextLineTest, ALineAtItsSizeHintShowsItsWholeText) {
    for (const int pixels : {10, 11, 12, 13, 15})
        for (const double spacing : {0.0, 0.7, 1.5})
            for (const QString& text : {QStringLiteral("BACKLINKS"), QStringLiteral("OUTLINE"),
                                        QStringLiteral("No other documents link to this file"),
                                        QStringLiteral("Réunion · naïve façade")}) {
                QFont font = QApplication::font();
                font.setPixelSize(pixels);
                font.setWeight(QFont::DemiBold);
                font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
                const panel::TextLine line(text, font, &anyColour);
                // elidedText returns its input unchanged only if it fits the given width, so a
                // hint too narrow for the glyphs plus their letter spacing would come back cut
                // with an ellipsis.
                EXPECT_EQ(QFontMetrics(font).elidedText(text, Qt::ElideRight, line.sizeHint().width()), text)
                    << pixels << " px, spacing " << spacing << ": " << text.toStdString();
            }
}

class BacklinksViewTest : public IndexedVaultTest {
protected:
    void SetUp() override {
        // alpha-link and beta-link hold a real [[Target]] link, while gamma and delta only use the
        // word in lower case, so they count as unlinked mentions: 2 + 2 gives the badge of 4.
        vault = indexedVault("v", {
            {"Target.md", "# Target\n"},
            {"alpha-link.md", "intro\nsee [[Target]] with <b>markup</b> shown as written\n"},
            {"beta-link.md", "[[Target]]\n"},
            {"gamma.md", "a target in text <img src=x>\n"},
            {"delta.md", "the target, a very long line that goes on and on so that it has to be elided at the "
                         "tail of the row because the panel is not wide enough for all of it\n"},
        });
        state = std::make_unique<BacklinksState>(background(), preferences);
        state->update(FilePath::fromPath(rootOf("v") + "/Target.md"), {vault}, 1);
        // The mentions arrive from background work. If they never do, the failed assertion ends
        // SetUp and the test body is not run, so no test meets a null view.
        ASSERT_TRUE(waitUntil([&] { return state->unlinkedMentions().size() == 2; }));
        view = std::make_unique<BacklinksView>(*state);
        view->resize(460, 200);
        view->show();
        QCoreApplication::processEvents();
    }
    QListView& list() { return *view->list(); }
    int rows() { return list().model()->rowCount(); }

    std::shared_ptr<VaultIndex> vault;
    // Members are destroyed in reverse order, so the view goes before the state it was built on.
    std::unique_ptr<BacklinksState> state;
    std::unique_ptr<BacklinksView> view;
};

TEST_F(BacklinksViewTest, LinkedRowsThenAClosedGroupThatOpensAndRowsThatAskToOpenOrLink) {
    EXPECT_EQ(view->badgeCount(), 4);
    EXPECT_FALSE(view->showsEmptyText());
    ASSERT_EQ(rows(), 3);
    EXPECT_EQ(list().model()->index(2, 0).data().toString(), "Unlinked (2)");
    EXPECT_FALSE(view->isUnlinkedOpen());
    EXPECT_LE(view->sizeHint().height(), 200);

    QSignalSpy opened(view.get(), &BacklinksView::openRequested);
    QSignalSpy linked(view.get(), &BacklinksView::linkRequested);
    click(list(), view->rowRect(0).center());
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).value<Backlink>().sourcePath, "alpha-link.md");
    EXPECT_FALSE(view->linkButtonRect(0)) << "linked rows have no Link button";

    // Row 2 is the group header; opening it adds the two mentions, 3 + 2 = 5 rows.
    click(list(), view->rowRect(2).center());
    ASSERT_TRUE(view->isUnlinkedOpen());
    ASSERT_EQ(rows(), 5);

    // The Link button of an unlinked row asks to link it; the rest of the row asks to open the note.
    const QRect button = *view->linkButtonRect(3);
    click(list(), button.center());
    ASSERT_EQ(linked.count(), 1);
    const Backlink mention = linked.at(0).at(0).value<Backlink>();
    EXPECT_EQ(mention.id, state->unlinkedMentions().at(0).id);
    // Pressing 20 pixels from the left edge keeps the click on the text and off the Link button.
    click(list(), QPoint(view->rowRect(4).left() + 20, view->rowRect(4).center().y()));
    // The count goes from 1 to 2, so the earlier click on the Link button did not also ask to open
    // the note.
    ASSERT_EQ(opened.count(), 2);
    EXPECT_EQ(opened.at(1).at(0).value<Backlink>().id, state->unlinkedMentions().at(1).id);

    // A linked mention leaves the open group; the next publication closes it.
    state->removeUnlinkedMention(mention.id);
    // Checked without waiting: the removal reaches the view at once, taking the rows from 5 to 4
    // and the badge from 4 to 3.
    EXPECT_TRUE(view->isUnlinkedOpen());
    EXPECT_EQ(rows(), 4);
    EXPECT_EQ(list().model()->index(2, 0).data().toString(), "Unlinked (1)");
    EXPECT_EQ(view->badgeCount(), 3);
    // The spy is in place before the update, so the publication cannot slip by unseen.
    QSignalSpy published(state.get(), &BacklinksState::backlinksChanged);
    state->update(FilePath::fromPath(rootOf("v") + "/Target.md"), {vault}, 2);
    ASSERT_TRUE(published.wait(3000));
    EXPECT_FALSE(view->isUnlinkedOpen());
    EXPECT_EQ(rows(), 3);
}

TEST_F(BacklinksViewTest, HidingForgetsTheHoverAndClosesTheGroupAndShowingAgainFadesIn) {
    EXPECT_FALSE(view->graphicsEffect()) << "the first showing is not animated";
    click(list(), view->rowRect(2).center());
    // Row 3 exists only while the group is open, which is why the header is clicked first.
    hover(list(), view->rowRect(3).center());
    EXPECT_EQ(view->hoveredRow(), 3);
    view->hide();
    view->show();
    EXPECT_FALSE(view->isUnlinkedOpen());
    EXPECT_EQ(view->hoveredRow(), -1);
    EXPECT_TRUE(view->graphicsEffect());
    EXPECT_TRUE(waitUntil([&] { return !view->graphicsEffect(); }, 3000)) << "the fade ends fully drawn";
}

TEST_F(BacklinksViewTest, WithNothingToListItSaysSo) {
    state->update(FilePath::fromPath(rootOf("v") + "/gamma.md"), {vault}, 1);
    // The update is asynchronous; the new file name shows that the state has moved on from Target.
    // No other note links to gamma or contains its name.
    ASSERT_TRUE(waitUntil([&] { return state->currentFilename() == "gamma"; }));
    EXPECT_TRUE(view->showsEmptyText());
    EXPECT_EQ(view->badgeCount(), 0);
    inBothAppearances([&](bool dark) {
        view->resize(460, view->sizeHint().height());
        ASSERT_TRUE(shoot(*view).save(QStringLiteral(OMBREL_NAVIGATION_ARTIFACT_DIR) +
                                      (dark ? "/backlinks-empty-dark.png" : "/backlinks-empty-light.png")));
    });
}

TEST_F(BacklinksViewTest, Screenshots) {
    click(list(), view->rowRect(2).center());
    view->resize(460, std::min(200, view->sizeHint().height()));
    QCoreApplication::processEvents();
    hover(list(), view->rowRect(3).center());
    inBothAppearances([&](bool dark) {
        const QImage shot = shoot(*view);
        ASSERT_TRUE(shot.save(QStringLiteral(OMBREL_NAVIGATION_ARTIFACT_DIR) +
                              (dark ? "/backlinks-dark.png" : "/backlinks-light.png")));
        // The hovered row is filled; a row not hovered is not.
        const QPoint fill = list().viewport()->mapTo(view.get(), QPoint(8, view->rowRect(3).top() + 2));
        const QPoint plain = list().viewport()->mapTo(view.get(), QPoint(8, view->rowRect(4).top() + 2));
        // Both points have the same offset in their rows, near the corner and away from the text,
        // so the hover fill is what can tell them apart.
        EXPECT_NE(shot.pixelColor(fill), shot.pixelColor(plain));
    });
}

}  // namespace
}  // namespace ombrel::test
