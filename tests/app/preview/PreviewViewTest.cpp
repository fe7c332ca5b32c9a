// The preview on shown pages, driven with real clicks, double-clicks and wheel turns: links, task boxes, the
// source jump, the shared scroll position, scrolling to lines and headings, and find in the page.
#include "app/editor/EditorNavigation.h"
#include "app/preview/PreviewPage.h"
#include "app/ui/AppBus.h"
#include "app/ui/ScrollFractionStore.h"
#include "app/ui/Theme.h"
#include "tests/app/preview/PreviewAreaFixture.h"
#include "tests/app/preview/PreviewTestPages.h"
#include "tests/app/support/EventTurns.h"

#include <QClipboard>
#include <cmath>
#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QSignalSpy>
#include <QWebEngineView>

namespace ombrel::test {
namespace {

// Paragraphs enough to scroll through several screens.
QByteArray filler(int paragraphs, const char* word = "Paragraph") {
    QByteArray text;
    for (int i = 1; i <= paragraphs; ++i)
        text += QByteArray(word) + " " + QByteArray::number(i) + " with a few more words to fill its line.\n\n";
    return text;
}

TEST_F(PreviewAreaTest, LinksWithRealClicks) {
    const QString folder = QFileInfo(notePath("a.md").path()).path();
    for (const char* name : {"other.md", "evil.desktop"}) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    openNote("a.md",
             "# Top\n\n"
             "<a id=\"web\" href=\"https://example.org/x\">web</a>\n"
             "<a id=\"wiki\" href=\"parvane://wiki/My%20Note#Intro\">wiki</a>\n"
             "<a id=\"two\" href=\"parvane://wiki/A#Middle#rest\">two</a>\n"
             "<a id=\"tag\" href=\"parvane://tag/area/sub\">tag</a>\n"
             "<a id=\"js\" href=\"javascript:void(0)\">js</a>\n"
             "<a id=\"pf\" href=\"parvane-file://localhost/etc/passwd\">pf</a>\n"
             "<a id=\"desk\" href=\"evil.desktop\">desk</a>\n"
             "<a id=\"rel\" href=\"other.md\">rel</a>\n\n"
             "See [[A & B]].\n");
    ASSERT_TRUE(showPreview());
    QSignalSpy wiki(&preview(), &DocumentPreview::wikiLinkClicked);
    QSignalSpy tags(&bus, &AppBus::filterByTag);

    ASSERT_TRUE(page().click("#web"));
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    ASSERT_TRUE(page().click("#wiki"));
    ASSERT_TRUE(waitUntil([&] { return wiki.count() == 1; }));
    EXPECT_EQ(wiki.at(0).at(0).toString(), "My Note");
    EXPECT_EQ(wiki.at(0).at(1).value<std::optional<QString>>(), QStringLiteral("Intro"));
    ASSERT_TRUE(page().click("#two"));
    ASSERT_TRUE(waitUntil([&] { return wiki.count() == 2; }));
    EXPECT_EQ(wiki.at(1).at(0).toString(), "A");
    EXPECT_EQ(wiki.at(1).at(1).value<std::optional<QString>>(), QStringLiteral("Middle"));
    ASSERT_TRUE(page().click("a.wiki-link"));
    ASSERT_TRUE(waitUntil([&] { return wiki.count() == 3; }));
    EXPECT_EQ(wiki.at(2).at(0).toString(), "A & B");
    ASSERT_TRUE(page().click("#tag"));
    ASSERT_TRUE(waitUntil([&] { return tags.count() == 1; }));
    EXPECT_EQ(tags.at(0).at(0).toString(), "area/sub");
    for (const char* refused : {"#js", "#pf", "#desk"}) ASSERT_TRUE(page().click(refused));
    ASSERT_TRUE(page().click("#rel"));
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    ASSERT_TRUE(page().waitForMessages("linkClicked", 9));
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://example.org/x"), QUrl::fromLocalFile(folder + "/other.md")}));
    int refusals = 0;
    for (const QString& line : logLines) refusals += line.startsWith("Preview: a link was not opened") ? 1 : 0;
    EXPECT_EQ(refusals, 3);

    // The callbacks come on a later turn, never inside the message.
    coordinator().handleLink("parvane://tag/later");
    EXPECT_EQ(tags.count(), 1);
    ASSERT_TRUE(tags.wait(2000));

    // A heading's own anchor stays in the page: nothing is posted, only the fragment moves.
    const int messages = int(page().bridge().messages.size());
    ASSERT_TRUE(page().click("h1 .heading-anchor"));
    ASSERT_TRUE(waitUntil([&] { return page().page().url().fragment() == "top"; }));
    EXPECT_EQ(page().bridge().messages.size(), messages);
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(coordinator().loadsStarted(), 1);
}

TEST_F(PreviewAreaTest, TickingATaskChangesTheNoteWithoutReloading) {
    openNote("tasks.md", "- [ ] a\n- [ ] b\n\n" + filler(60));
    ASSERT_TRUE(showPreview());
    ASSERT_TRUE(page().click("li:nth-child(2) input[type=checkbox]"));
    ASSERT_TRUE(waitUntil(
        [&] { return workspace->documentTabs().currentFileText().startsWith("- [ ] a\n- [x] b\n"); }));
    const double y = scrollY();
    ASSERT_TRUE(waitForEventsPostedSoFar());  // a reload the change would set off has started by now
    ASSERT_TRUE(waitForPage());
    EXPECT_EQ(coordinator().loadsStarted(), 1);
    EXPECT_FALSE(coordinator().skipNextReload);
    EXPECT_EQ(scrollY(), y);
    EXPECT_EQ(page().run("document.querySelectorAll('li input')[1].checked"), QVariant(true));

    EXPECT_EQ(coordinator().updatesStarted(), 0);

    // A box the document area leaves as it is (the note's own HTML, whose line holds no task marker): the text
    // stays, and the next edit shows.
    const QString boxNote = "<ul><li data-sourcepos=\"1:1-1:9\"><input type=\"checkbox\"> box</li></ul>\n";
    openNote("raw.md", boxNote.toUtf8());
    ASSERT_TRUE(waitForPage());
    const int updates = coordinator().updatesStarted();
    ASSERT_TRUE(page().click("input[type=checkbox]"));
    ASSERT_TRUE(page().waitForMessages("taskToggle"));
    ASSERT_TRUE(waitUntil([&] { return !coordinator().skipNextReload; }));
    EXPECT_EQ(workspace->documentTabs().currentFileText(), boxNote);
    workspace->documentTabs().setCurrentFileText(boxNote + "\nmore\n");
    ASSERT_TRUE(waitUntil([&] { return coordinator().updatesStarted() == updates + 1; }));
    ASSERT_TRUE(waitForPage());
    EXPECT_TRUE(page().waitFor("document.body.textContent.indexOf('more') >= 0"));
}

TEST_F(PreviewAreaTest, DoubleClickShowsTheSourceLine) {
    openNote("source.md", "# Title\n\nfirst\n\nsecond\n\nthird\nstill third\n\nlast\n");
    ASSERT_TRUE(showPreview());
    QSignalSpy clicked(&preview(), &DocumentPreview::sourceLineClicked);
    QSignalSpy editorScroll(&bus, &AppBus::scrollEditorToLine);
    ASSERT_TRUE(page().doubleClick("p[data-sourcepos^='7:']"));
    ASSERT_TRUE(waitUntil([&] { return editorScroll.count() == 1; }));
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 7);
    EXPECT_EQ(editorScroll.at(0).at(0).toInt(), 7);
    EXPECT_EQ(workspace->documentTabs().currentViewMode(), ViewMode::edit);
    // The caret is on the paragraph's first line, ready to edit it.
    EXPECT_EQ(editorView().coordinator().navigation().currentLineInfo().first, 7);
    EXPECT_EQ(text().textCursor().positionInBlock(), 0);

    // On a later turn; a body that is no integer is ignored.
    coordinator().handleMessage("clickToSource", QVariant(qlonglong(8)));
    coordinator().handleMessage("clickToSource", QVariant(QStringLiteral("8")));
    coordinator().handleMessage("clickToSource", QVariant(8.5));
    EXPECT_EQ(clicked.count(), 1);
    ASSERT_TRUE(waitUntil([&] { return clicked.count() == 2; }));
    ASSERT_TRUE(waitForEventsPostedSoFar());
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_EQ(clicked.at(1).at(0).toInt(), 8);
}

TEST_F(PreviewAreaTest, TheScrollPositionIsSharedAndAPageLoadsOnlyForAnotherNoteOrLook) {
    openNote("long.md", "# Long\n\n" + filler(150));
    // The first update in preview mode applies the stored fraction before the first load has finished.
    ScrollFractionStore::setScrollFraction(area().positionSyncID(), 0.5);
    preview();
    workspace->documentTabs().setCurrentViewMode(ViewMode::preview);
    ASSERT_TRUE(waitUntil([&] { return coordinator().isLoadingContent; }));
    EXPECT_FALSE(coordinator().didInitialLoad);
    EXPECT_EQ(coordinator().scrollFraction, 0.5);
    ASSERT_TRUE(waitForPage());
    ASSERT_TRUE(waitUntil([&] { return std::abs(scrollY() - 0.5 * scrollMax()) <= 1; }));

    // Wheel turns are stored as the page's fraction under the area's id.
    page().run("window.scrollTo(0, 0)");
    page().wheel(6);
    ASSERT_TRUE(waitUntil([&] { return ScrollFractionStore::scrollFraction(area().positionSyncID()) > 0.01; }))
        << scrollY() << " of " << scrollMax() << ", stored " << ScrollFractionStore::scrollFraction(area().positionSyncID());
    // A wheel scroll may still glide on a busy machine, the store a step behind it: the place is compared once the
    // page has come to rest.
    ASSERT_TRUE(waitUntil([&] {
        const double before = scrollY();
        QTest::qWait(150);
        const double stored = ScrollFractionStore::scrollFraction(area().positionSyncID());
        return scrollY() == before && std::abs(stored - scrollY() / scrollMax()) < 0.002;
    }));
    const double y = scrollY();

    // Edit and back: the same place.
    // (Each time, the editor shown writes its own place, at once and 16 ms later: that is over before going on.)
    workspace->documentTabs().setCurrentViewMode(ViewMode::edit);
    ASSERT_TRUE(waitForTimersDueWithin(EditorNavigation::kScrollWriteIntervalMs));
    workspace->documentTabs().setCurrentViewMode(ViewMode::preview);
    ASSERT_TRUE(waitUntil([&] { return std::abs(scrollY() - y) <= 1; })) << scrollY() << " " << y;
    EXPECT_EQ(coordinator().loadsStarted(), 1);

    // Typing in edit mode loads nothing; the way back puts the new content in place once and lands on the same
    // fraction.
    workspace->documentTabs().setCurrentViewMode(ViewMode::edit);
    for (int i = 0; i < 5; ++i)
        workspace->documentTabs().setCurrentFileText(workspace->documentTabs().currentFileText() + "typed\n");
    ASSERT_TRUE(waitForTimersDueWithin(EditorNavigation::kScrollWriteIntervalMs));
    EXPECT_EQ(coordinator().loadsStarted(), 1);
    // On a busy machine the editor lays the typed lines out late and writes its place again after that: the fraction
    // the page is to land on is the one the store holds once it has come to rest.
    ASSERT_TRUE(waitUntil([&] {
        const double before = ScrollFractionStore::scrollFraction(area().positionSyncID());
        QTest::qWait(150);
        return ScrollFractionStore::scrollFraction(area().positionSyncID()) == before;
    }));
    const double fraction = ScrollFractionStore::scrollFraction(area().positionSyncID());
    workspace->documentTabs().setCurrentViewMode(ViewMode::preview);
    ASSERT_TRUE(waitForPage());
    EXPECT_EQ(coordinator().loadsStarted(), 1);
    EXPECT_EQ(coordinator().updatesStarted(), 1);
    // The editor may still write the place it laid out last after the switch (a loaded machine has been seen to, a
    // thousandth of the height on): the page follows the store, so it lands on what the store holds by then.
    ASSERT_TRUE(waitUntil([&] {
        const double stored = ScrollFractionStore::scrollFraction(area().positionSyncID());
        return std::abs(stored - fraction) < 0.002 && std::abs(scrollY() - stored * scrollMax()) <= 1;
    })) << scrollY() << " of " << scrollMax() << ", stored " << fraction << ", now stored "
        << ScrollFractionStore::scrollFraction(area().positionSyncID());

    // Another look or another note loads a page; new note names go in place; what does not change the page does
    // nothing.
    struct Change {
        const char* what;
        std::function<void()> make;
        int loads;
        int updates;
    };
    const Change changes[] = {
        {"inset", [&] { preview().setExtraTopInset(16); }, 0, 0},
        {"same text", [&] { preview().setMarkdown(workspace->documentTabs().currentFileText()); }, 0, 0},
        {"dark", [&] { Theme::applyAppearance(true); }, 1, 0},
        {"font size", [&] { preferences->setText(Theme::kEditorFontSizeKey, "20"); }, 1, 0},
        {"file", [&] { preview().setFileURL(FilePath::fromPath("/elsewhere/long.md")); }, 1, 0},
        {"names", [&] { preview().setWikiFileNames({"long", "other"}); }, 0, 1},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        const int loads = coordinator().loadsStarted(), updates = coordinator().updatesStarted();
        change.make();
        ASSERT_TRUE(waitForEventsPostedSoFar());  // a load or update the change sets off has started
        ASSERT_TRUE(waitForPage());
        EXPECT_EQ(coordinator().loadsStarted(), loads + change.loads);
        EXPECT_EQ(coordinator().updatesStarted(), updates + change.updates);
    }
    EXPECT_EQ(coordinator().inputs.fontSize, 20);
    EXPECT_TRUE(coordinator().inputs.dark);
}

// A later render of the note goes into the page shown: no page is loaded (what the page holds of its own stays),
// the page's scripts run over the new content (heading anchors, tasks, tables, code lines and copy buttons, math and
// diagrams, broken links by the names that come with it), nothing the note holds runs, and the reader keeps the
// place. A note that now needs a web library its page did not bring in loads a page.
TEST_F(PreviewAreaTest, ALaterRenderOfTheNoteGoesIntoThePageShown) {
    const bool libraries = allWebLibrariesPresent();
    const QByteArray first = "# Start\n\nInline $a$ math.\n\n| h |\n|---|\n| 1 |\n\n```js\nlet a = 1;\n```\n\n"
                             "```mermaid\ngraph TD; A-->B;\n```\n\n" + filler(100);
    openNote("live.md", first);
    preview().setWikiFileNames({"live"});
    ASSERT_TRUE(showPreview());
    if (libraries) ASSERT_TRUE(page().waitFor("document.querySelectorAll('.mermaid svg').length === 1", 30000));
    page().run("window.sameDocument = true");
    const QUrl url = page().page().url();
    page().run("window.scrollTo(0, 0.5 * (document.body.scrollHeight - window.innerHeight))");
    ASSERT_TRUE(waitUntil([&] { return ScrollFractionStore::scrollFraction(area().positionSyncID()) > 0.4; }));
    const double fraction = ScrollFractionStore::scrollFraction(area().positionSyncID());

    // The same fraction of the longer page.
    workspace->documentTabs().setCurrentFileText(workspace->documentTabs().currentFileText() + QString::fromUtf8(filler(40, "More")));
    ASSERT_TRUE(waitForEventsPostedSoFar());
    ASSERT_TRUE(waitForPage());
    EXPECT_LE(std::abs(scrollY() - fraction * scrollMax()), 1) << scrollY() << " of " << scrollMax() << " at " << fraction;

    // What comes as it was stays as the page's scripts made it; only what follows is put in and worked on.
    ASSERT_EQ(page().run("document.querySelector('h1').kept = true; document.querySelector('.table-shell').kept = true"),
              QVariant(true));
    const QString added = "\n## Added\n\n$$b^2$$\n\n| k | v |\n|---|---|\n| 2 | 3 |\n\n```js\nlet b = 2;\n```\n\n"
                          "```mermaid\ngraph TD; C-->D;\n```\n\n- [ ] new task\n\n[[live]] and [[Nowhere]]\n\n"
                          "<img src=x onerror=\"window.evil = 'img'\">\n\n<script>window.evil = 'script';</script>\n";
    workspace->documentTabs().setCurrentFileText(workspace->documentTabs().currentFileText() + added);
    ASSERT_TRUE(waitForEventsPostedSoFar());
    ASSERT_TRUE(waitForPage());
    EXPECT_EQ(coordinator().loadsStarted(), 1);
    EXPECT_EQ(coordinator().updatesStarted(), 2);
    EXPECT_EQ(page().run("window.sameDocument === true"), QVariant(true));
    EXPECT_EQ(page().page().url(), url);

    struct Expectation {
        const char* what;
        const char* expression;
        bool needsLibraries;
    };
    const Expectation expectations[] = {
        {"heading anchor", "document.querySelector('h2#added > a.heading-anchor[href=\"#added\"]') !== null", false},
        {"task", "document.querySelectorAll('li input[type=checkbox]:not([disabled])').length === 1", false},
        {"tables", "document.querySelectorAll('.table-shell.has-copy-btn .table-wrapper > table').length === 2", false},
        {"copy buttons", "document.querySelectorAll('.code-block-wrapper > .code-copy-btn').length === 2", false},
        {"broken link", "document.querySelectorAll('a.wiki-link-broken').length === 1 && "
                        "document.querySelector('a.wiki-link-broken').textContent === 'Nowhere'", false},
        {"nothing of the note ran", "typeof window.evil === 'undefined' && !!document.querySelector('.img-placeholder')",
         false},
        {"code lines", "document.querySelectorAll('code.hljs.code-numbered .code-line').length === 2", true},
        {"math", "document.querySelectorAll('.katex').length === 2 && !!document.querySelector('.math-block .katex')",
         true},
        {"diagrams", "document.querySelectorAll('.mermaid svg').length === 2", true},
        {"kept as it was", "document.querySelector('h1').kept === true && document.querySelector('.table-shell').kept", false},
        {"nothing worked on twice",
         "document.querySelectorAll('a.heading-anchor').length === document.querySelectorAll('h1, h2').length && "
         "!document.querySelector('.table-shell .table-shell, .code-block-wrapper .code-block-wrapper') && "
         "document.querySelectorAll('.code-copy-btn').length === document.querySelectorAll('pre').length",
         false},
    };
    for (const Expectation& e : expectations) {
        if (e.needsLibraries && !libraries) continue;
        EXPECT_TRUE(page().waitFor(e.expression, 30000)) << e.what;
    }
    EXPECT_TRUE(page().consoleHas("Refused to execute inline event handler"));

    // A line added in the middle: what comes before stays, what follows (its source lines moved) is put in again, in
    // order, each part once, and the page still finds its source lines.
    QString text = workspace->documentTabs().currentFileText();
    text.replace("Paragraph 50 with", "Paragraph 50, now on two lines,\nwith");
    workspace->documentTabs().setCurrentFileText(text);
    ASSERT_TRUE(waitForEventsPostedSoFar());
    ASSERT_TRUE(waitForPage());
    EXPECT_EQ(coordinator().loadsStarted(), 1);
    EXPECT_EQ(page().run("document.querySelector('h1').kept === true"), QVariant(true));
    EXPECT_EQ(page().run("var t = document.body.textContent; t.indexOf('Paragraph 49') < t.indexOf('now on two lines') && "
                         "t.indexOf('now on two lines') < t.indexOf('Paragraph 51') && t.split('Paragraph 51 ').length === 2 "
                         "&& document.querySelectorAll('h2#added').length === 1"),
              QVariant(true));
    const int line = page().run("parseInt(document.querySelector('h2#added').getAttribute('data-sourcepos'))").toInt();
    EXPECT_EQ(line, int(text.left(text.indexOf("## Added")).count('\n')) + 1);
    emit bus.scrollPreviewToLine(line);
    ASSERT_TRUE(waitUntil([&] { return std::abs(topOf("h2#added")) <= 1 || scrollY() >= scrollMax() - 1; }));

    // Math in a note whose page has none of it: that page did not bring KaTeX in, a page with it is loaded.
    openNote("plain.md", "# Plain\n\ntext\n");
    ASSERT_TRUE(waitForPage());
    const int loads = coordinator().loadsStarted(), updates = coordinator().updatesStarted();
    workspace->documentTabs().setCurrentFileText("# Plain\n\ntext $c^2$\n");
    ASSERT_TRUE(waitForEventsPostedSoFar());
    ASSERT_TRUE(waitForPage());
    EXPECT_EQ(coordinator().loadsStarted(), loads + (libraries ? 1 : 0));
    EXPECT_EQ(coordinator().updatesStarted(), updates + (libraries ? 0 : 1));
    if (libraries) EXPECT_TRUE(page().waitFor("document.querySelector('.katex') !== null"));

    // A page that cannot take the content in place (here it has lost its head) gets a whole page.
    ASSERT_EQ(page().run("document.head.remove(); document.head === null"), QVariant(true));
    const int loadsBefore = coordinator().loadsStarted();
    workspace->documentTabs().setCurrentFileText("# Plain\n\ntext $c^2$ again\n");
    ASSERT_TRUE(waitUntil([&] { return coordinator().loadsStarted() == loadsBefore + 1; }));
    ASSERT_TRUE(waitForPage());
    EXPECT_TRUE(page().waitFor("document.head !== null && document.body.textContent.indexOf('again') >= 0"));
}

// The page scrolls by whole pixels. A place the app makes from a stored fraction is reported back as that very
// fraction, not rounded to the pixel it came to: else every reload after a switch shifts the place by a rounding
// step (which fonts make the step large enough to see decided whether the test above caught it).
TEST_F(PreviewAreaTest, APlaceMadeFromAFractionIsReportedAsThatFraction) {
    openNote("long.md", "# Long\n\n" + filler(150));
    ASSERT_TRUE(showPreview());
    const double max = scrollMax();
    const double fraction = (std::floor(max * 0.3) + 0.9) / max;  // nine tenths of a pixel past a whole one

    // New content (here new note names) places the page at the coordinator's fraction; its report of that place is
    // what the store gets.
    coordinator().scrollFraction = fraction;
    ScrollFractionStore::setScrollFraction(area().positionSyncID(), 0.7);
    preview().setWikiFileNames({"long", "other"});
    ASSERT_TRUE(waitForEventsPostedSoFar());
    ASSERT_TRUE(waitForPage());
    ASSERT_TRUE(waitUntil([&] { return std::abs(scrollY() - fraction * max) < 1; })) << scrollY() << " " << fraction * max;
    // Messages arrive in order: once one posted three frames later is in, the scroll report is too.
    QGuiApplication::clipboard()->clear();
    page().run("requestAnimationFrame(function(){requestAnimationFrame(function(){requestAnimationFrame(function(){"
               "window.webkit.messageHandlers.copyToClipboard.postMessage('reported');});});});");
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() == "reported"; }));
    EXPECT_EQ(ScrollFractionStore::scrollFraction(area().positionSyncID()), fraction);
    EXPECT_EQ(coordinator().scrollFraction, fraction);

    // A place the reader scrolls to is reported as it is.
    page().run("window.scrollTo(0, 100)");
    ASSERT_TRUE(waitUntil([&] {
        return std::abs(ScrollFractionStore::scrollFraction(area().positionSyncID()) - 100 / max) < 1e-9;
    }));
}

TEST_F(PreviewAreaTest, ScrollsToSourceLinesAndHeadings) {
    openNote("lines.md", "# One\n\n" + filler(40, "Early") + "## Two\n\n" + filler(40, "Late") + "last line\n");
    ASSERT_TRUE(showPreview());
    // Ignored: lines below 1.
    for (int line : {0, -3}) emit bus.scrollPreviewToLine(line);
    EXPECT_FALSE(coordinator().pendingScrollLine);
    // Reading the place runs in the page after any scroll sent to it before.
    ASSERT_TRUE(waitForEventsPostedSoFar());
    EXPECT_EQ(scrollY(), 0);

    // Past the end: the last element that starts before it comes to the top.
    emit bus.scrollPreviewToLine(100000);
    ASSERT_TRUE(waitUntil([&] { return scrollY() >= scrollMax() - 1; }));
    // An exact line: that paragraph to the top.
    emit bus.scrollPreviewToLine(45);
    ASSERT_TRUE(waitUntil([&] { return std::abs(topOf("[data-sourcepos^='45:']")) <= 1; }));

    // While new content is on its way the line waits for it.
    workspace->documentTabs().setCurrentFileText(workspace->documentTabs().currentFileText() + "\nadded\n");
    ASSERT_TRUE(waitUntil([&] { return coordinator().isLoadingContent; }));
    emit bus.scrollPreviewToLine(3);
    EXPECT_EQ(coordinator().pendingScrollLine, 3);
    ASSERT_TRUE(waitForPage());
    EXPECT_FALSE(coordinator().pendingScrollLine);
    ASSERT_TRUE(waitUntil([&] { return std::abs(topOf("[data-sourcepos^='3:']")) <= 1; }));

    // Headings by their start position, through the outline's callback.
    ASSERT_TRUE(area().outlineState().scrollToPreviewAnchor);
    const int two = page().run("parseInt(document.querySelector('h2').getAttribute('data-sourcepos'))").toInt();
    area().outlineState().scrollToPreviewAnchor(PreviewSourceAnchor{two, 1, two, 6, 0});
    ASSERT_TRUE(waitUntil([&] { return std::abs(topOf("h2")) <= 1; }));
    const double y = scrollY();
    area().outlineState().scrollToPreviewAnchor(PreviewSourceAnchor{two, 2, two, 6, 0});  // no heading starts there
    area().outlineState().scrollToPreviewAnchor(PreviewSourceAnchor{4, 1, 4, 6, 0});
    ASSERT_TRUE(waitForEventsPostedSoFar());
    EXPECT_EQ(scrollY(), y);
}

TEST_F(PreviewAreaTest, FindMarksCountsAndSteps) {
    openNote("find.md", "x one x two x\n\n`x`\n\nit's a\\b here\n\n<!-- x -->\n");
    FindState& find = area().findState();
    // Before the first load the query waits; the finished load runs it.
    find.setVisible(true);
    find.setQuery("x");
    ASSERT_TRUE(showPreview());
    ASSERT_TRUE(waitUntil([&] { return find.matchCount() == 4 && find.currentIndex() == 1; }))
        << find.matchCount() << " " << find.currentIndex();
    EXPECT_EQ(page().run("document.querySelectorAll('code mark.parvane-find').length"), QVariant(1));
    EXPECT_EQ(page().run("document.querySelector('mark.current').dataset.idx"), QVariant("0"));

    for (qint64 expected : {2, 3, 4, 1}) {
        find.next();
        ASSERT_TRUE(waitUntil([&] { return find.currentIndex() == expected; })) << expected;
    }
    find.previous();
    ASSERT_TRUE(waitUntil([&] { return find.currentIndex() == 4; }));
    EXPECT_EQ(page().run("document.querySelector('mark.current').dataset.idx"), QVariant("3"));

    // Quotes, backslashes and line breaks reach the page as they are.
    struct Query {
        QString text;
        qint64 count;
    };
    for (const Query& query : {Query{"it's", 1}, Query{"a\\b", 1}, Query{"a\rb", 0}, Query{"X", 4}}) {
        SCOPED_TRACE(query.text.toStdString());
        find.setQuery(query.text);
        ASSERT_TRUE(waitUntil([&] { return coordinator().matchCount == query.count && find.matchCount() == query.count; }));
    }
    EXPECT_FALSE(page().consoleHas("SyntaxError"));
    EXPECT_FALSE(page().consoleHas("Uncaught"));

    // Marks come back on new content.
    workspace->documentTabs().setCurrentFileText(workspace->documentTabs().currentFileText() + "\nx again\n");
    ASSERT_TRUE(waitForPage());
    ASSERT_TRUE(waitUntil([&] { return find.matchCount() == 5; }));
    EXPECT_EQ(page().run("document.querySelectorAll('mark.parvane-find').length"), QVariant(5));

    // Hidden in preview: no marks, zero counts.
    find.setVisible(false);
    ASSERT_TRUE(waitUntil([&] { return find.matchCount() == 0 && find.currentIndex() == 0; }));
    EXPECT_EQ(page().run("document.querySelectorAll('mark.parvane-find').length"), QVariant(0));
    EXPECT_EQ(page().run("document.body.textContent.indexOf('x one x two x') >= 0"), QVariant(true));

    // Hidden while the editor answers: the preview's marks go and the counts are zero too.
    find.setVisible(true);
    ASSERT_TRUE(waitUntil([&] { return find.matchCount() == 5; }));
    workspace->documentTabs().setCurrentViewMode(ViewMode::edit);
    ASSERT_TRUE(waitUntil([&] { return find.activeMode == ViewMode::edit; }));
    find.setVisible(false);
    ASSERT_TRUE(waitUntil([&] { return find.matchCount() == 0 && find.currentIndex() == 0; }));
    ASSERT_TRUE(page().waitFor("document.querySelectorAll('mark.parvane-find').length === 0"));
}

}  // namespace
}  // namespace ombrel::test
