// The document area with the real preview registered: what it hands the preview, Ctrl+2, the find bar between
// the two views, the lazily made web view, and screenshots of the area in preview mode.
#include "app/preview/PreviewPage.h"
#include "app/preview/WebEngineLoader.h"
#include "app/shell/DetailPane.h"
#include "tests/app/support/StandInDocumentViews.h"
#include "tests/app/support/StandInPreview.h"
#include "app/ui/AppBus.h"
#include "app/ui/Theme.h"
#include "tests/app/preview/PreviewAreaFixture.h"
#include "tests/app/support/EventTurns.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QWebEngineView>

namespace ombrel::test {
namespace {

const QByteArray kNote =
    "# Reading notes\n\n"
    "Some **bold** text, a [[Missing note]], a #project/alpha tag and `code x`.\n\n"
    "- [ ] first task\n- [x] done task\n\n"
    "> [!note]\n> A callout.\n\n"
    "| a | b |\n|---|---|\n| 1 | 2 |\n\n"
    "```cpp\nint x = 1;\n```\n";

TEST_F(PreviewAreaTest, AnEditModeDocumentStartsNoWebEngine) {
    const bool startedBefore = WebEngineLoader::isStarted();
    openNote("plain.md", kNote);
    for (int i = 0; i < 5; ++i)
        workspace->documentTabs().setCurrentFileText(workspace->documentTabs().currentFileText() + "more\n");
    ASSERT_TRUE(waitForEventsPostedSoFar());  // what the edits set off has run
    EXPECT_EQ(preview().webView(), nullptr);
    EXPECT_EQ(preview().pageObject(), nullptr);
    if (!startedBefore) EXPECT_FALSE(WebEngineLoader::isStarted());
    EXPECT_EQ(coordinator().loadsStarted(), 0);

    // The shell's own factory still makes the stand-in.
    DetailPane standIn(*workspace, makeStandInDocumentViews(), bus);
    ASSERT_TRUE(standIn.documentArea());
    EXPECT_TRUE(qobject_cast<StandInPreview*>(standIn.documentArea()->preview()));
}

TEST_F(PreviewAreaTest, TheAreaHandsThePreviewItsInputsAndCtrl2ShowsThePage) {
    preferences->setText(Theme::kEditorFontSizeKey, "18");
    const FilePath note = openNote("inputs.md", kNote);
    EXPECT_EQ(coordinator().inputs.fileURL, std::optional<FilePath>(note));
    EXPECT_EQ(coordinator().inputs.fontSize, 18);
    EXPECT_FALSE(coordinator().inputs.dark);
    EXPECT_EQ(coordinator().inputs.positionSyncID, area().positionSyncID());
    // Typed text not yet handed over is flushed before the preview takes the mode.
    focusEditor();
    text().moveCursor(QTextCursor::End);
    type("Z");
    EXPECT_FALSE(workspace->documentTabs().currentFileText().contains("Z"));

    // The menu's Preview item, answered the way the app delegate answers it.
    QObject::connect(&menu(), &MainMenu::shortcutChosen, &window(), [this](AppShortcut shortcut) {
        if (shortcut == AppShortcut::previewMode)
            workspace->documentTabs().setCurrentViewMode(ViewMode::preview);
    });
    QTest::keyClick(&window(), Qt::Key_2, Qt::ControlModifier);
    ASSERT_EQ(workspace->documentTabs().currentViewMode(), ViewMode::preview);
    EXPECT_TRUE(workspace->documentTabs().currentFileText().contains("Z"));
    // The placeholder stands in the page's colour until the page has loaded.
    EXPECT_EQ(area().shownContent(), &preview());
    ASSERT_TRUE(waitForPage());
    EXPECT_EQ(coordinator().loadsStarted(), 1);
    auto* stack = preview().findChild<QStackedLayout*>();
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack->currentWidget(), preview().webView());
    EXPECT_TRUE(page().waitFor("document.querySelector('h1') && document.querySelector('h1').textContent.indexOf('Reading notes') >= 0"));
    EXPECT_EQ(page().run("getComputedStyle(document.body).fontSize"), QVariant("18px"));
    EXPECT_EQ(page().run("document.querySelector('a.wiki-link').getAttribute('href')"), QVariant("parvane://wiki/Missing%20note"));

    // Follows the app-wide request to scroll.
    emit bus.scrollPreviewToLine(14);
    ASSERT_TRUE(waitUntil([&] { return std::abs(topOf("table")) <= 1 || scrollY() >= scrollMax() - 1; }));

    // A new file path reaches the preview with the workspace.
    const FilePath second = openNote("second.md", "second note\n");
    ASSERT_TRUE(waitForPage());
    EXPECT_EQ(coordinator().inputs.fileURL, std::optional<FilePath>(second));
    EXPECT_TRUE(page().waitFor("document.body.textContent.indexOf('second note') >= 0"));
}

// Pages are made off the GUI thread, one at a time: texts that arrive while one is made end in the page of the last.
TEST_F(PreviewAreaTest, ChangesWhileAPageIsMadeEndInThePageOfTheLastText) {
    openNote("changing.md", "# Start\n");
    ASSERT_TRUE(showPreview());
    for (const char* text : {"# One\n", "# Two\n", "# Three\n"}) {
        preview().setMarkdown(QString::fromUtf8(text));
        QApplication::processEvents();  // this text's update runs
    }
    ASSERT_TRUE(waitForPage());
    EXPECT_TRUE(page().waitFor("document.querySelector('h1').textContent === '#Three'"));
    EXPECT_FALSE(coordinator().isLoadingContent);
}

// An immediate refresh would cut the page's load short and leave the preview blank, or take it away from the note.
TEST_F(PreviewAreaTest, AMetaRefreshInTheNoteLeavesThePreviewOnTheNote) {
    for (const char* refresh : {"<meta http-equiv=\"refresh\" content=\"0\">",
                                "<meta http-equiv=\"refresh\" content=\"0; url=https://example.org/\">"}) {
        openNote(QStringLiteral("refresh-%1.md").arg(qsizetype(strlen(refresh))), QByteArray(refresh) + "\n\n# Shown\n");
        ASSERT_TRUE(showPreview()) << refresh;
        auto* stack = preview().findChild<QStackedLayout*>();
        EXPECT_EQ(stack->currentWidget(), preview().webView()) << refresh;
        EXPECT_TRUE(page().waitFor("document.querySelector('h1') && document.body.textContent.indexOf('<meta') >= 0"))
            << refresh;
        workspace->documentTabs().setCurrentViewMode(ViewMode::edit);
    }
}

TEST_F(PreviewAreaTest, TheFindBarFollowsWhicheverViewIsShown) {
    // "x" stands five times in the text, four times in the page (the comment is not shown).
    openNote("both.md", "x one x two x\n\n`x`\n\n<!-- x -->\n");
    FindState& find = area().findState();
    find.setVisible(true);
    find.setQuery("x");
    ASSERT_TRUE(waitUntil([&] { return find.matchCount() == 5 && find.currentIndex() == 1; }));
    ASSERT_TRUE(showPreview());
    EXPECT_EQ(find.activeMode, ViewMode::preview);
    ASSERT_TRUE(waitUntil([&] { return find.matchCount() == 4 && find.currentIndex() == 1; }));
    find.next();
    ASSERT_TRUE(waitUntil([&] { return find.currentIndex() == 2; }));
    EXPECT_EQ(coordinator().currentMatchIdx, 1);

    workspace->documentTabs().setCurrentViewMode(ViewMode::edit);
    ASSERT_TRUE(waitUntil([&] { return find.matchCount() == 5; }));
    const qint64 editorIndex = find.currentIndex();
    find.next();
    ASSERT_TRUE(waitUntil([&] { return find.currentIndex() == editorIndex % 5 + 1; }));
    // The preview's place is its own.
    EXPECT_EQ(coordinator().currentMatchIdx, 1);

    workspace->documentTabs().setCurrentViewMode(ViewMode::preview);
    ASSERT_TRUE(waitUntil([&] { return find.matchCount() == 4 && find.currentIndex() == 1; }));
}

TEST_F(PreviewAreaTest, ScreenshotsInLightAndDark) {
    openNote("look.md", kNote);
    window().resize(1000, 700);
    ASSERT_TRUE(showPreview());
    for (const bool dark : {false, true}) {
        Theme::applyAppearance(dark);
        ASSERT_TRUE(waitForEventsPostedSoFar());  // the reload the switch asks for has started
        ASSERT_TRUE(waitForPage());
        const QString path = QStringLiteral(OMBREL_PREVIEW_ARTIFACT_DIR) + (dark ? "/preview-area-dark.png" : "/preview-area-light.png");
        // The page, not an empty field: the page's own text colour shows in the middle of the area, once the
        // renderer has painted it (later on a busy machine, or while it takes in many fonts).
        const QColor background = Theme::color(Theme::Color::themeBackground, dark);
        const auto differing = [&] {
            const QImage area = preview().grab().toImage();
            int count = 0;
            for (int y = 0; y < area.height(); y += 4)
                for (int x = 0; x < area.width(); x += 4) count += area.pixelColor(x, y) != background ? 1 : 0;
            return count;
        };
        EXPECT_TRUE(waitUntil([&] { return differing() > 200; })) << path.toStdString() << " " << differing();
        ASSERT_TRUE(window().grab().toImage().save(path));
    }
}

}  // namespace
}  // namespace ombrel::test
