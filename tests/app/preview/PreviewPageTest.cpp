// Preview pages in real web views: the security policy runs the page's scripts and the libraries but nothing a
// note brings, the page cannot be navigated away, a note too large for setHtml loads, and the page's look in
// light and dark.
#include "app/preview/PreviewRenderer.h"
#include "app/preview/WebEngineLoader.h"
#include "tests/app/preview/PreviewTestPages.h"
#include "tests/app/support/WebPageDriver.h"

#include <QDir>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QSet>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <vector>

namespace ombrel::test {
namespace {

const char* kEvilNote =
    "# Title\n\n"
    "<img src=x onerror=\"window.evil = 'img'\">\n\n"
    "<svg onload=\"window.evil = 'svg'\"></svg>\n\n"
    "<details open ontoggle=\"window.evil = 'details'\"><summary>s</summary>d</details>\n\n"
    "<script>window.evil = 'script';</script>\n\n"
    "<base href=\"https://example.org/\">\n\n"
    "- [ ] a task\n";

// On the page loaded for the note, and when the note's content goes into a page already shown.
TEST(PreviewPage, SecurityPolicyRefusesEveryScriptOfTheNote) {
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "loaded");
        WebPageDriver driver;
        if (inPlace) {
            ASSERT_TRUE(driver.load(previewPageFor("# Before\n")));
            ASSERT_TRUE(driver.update(markdown::renderMarkdownToHTML(kEvilNote, true)));
            EXPECT_EQ(driver.pagesLoaded(), 2) << "one load and the content in place";
        } else {
            ASSERT_TRUE(driver.load(previewPageFor(kEvilNote)));
        }
        // The page script ran: it gave the heading its anchor and enabled the checkbox.
        ASSERT_TRUE(driver.waitFor("document.querySelector('h1 a.heading-anchor') !== null"));
        EXPECT_EQ(driver.run("document.querySelector('h1').textContent"), QVariant(QStringLiteral("#Title")));
        EXPECT_EQ(driver.run("document.querySelector('input[type=checkbox]').disabled"), QVariant(false));
        // Give the refused handlers every chance: the image has failed (its placeholder is there) and details toggled.
        ASSERT_TRUE(driver.waitFor("document.querySelector('.img-placeholder') !== null"));
        ASSERT_TRUE(driver.waitFor("document.querySelector('details').open"));
        EXPECT_EQ(driver.run("typeof window.evil"), QVariant(QStringLiteral("undefined")));
        EXPECT_TRUE(driver.consoleHas(QStringLiteral("Refused to execute inline event handler")))
            << driver.console().join('\n').toStdString();
        // The note's <base> moved nothing: relative URLs still resolve against the page.
        EXPECT_EQ(driver.run("document.baseURI").toString(), driver.page().currentPageUrl().toString());
    }
}

// Content put in place replaces the note's content and nothing of the page's own (its scripts, the libraries'
// stylesheets), also when the note left an element open around them.
TEST(PreviewPage, ContentInPlaceReplacesOnlyTheNotesContent) {
    for (const char* before : {"# Before\n\nText $x$.\n", "<div class=\"open\">\n\n# Before\n\nText $x$.\n"}) {
        SCOPED_TRACE(before);
        WebPageDriver driver;
        ASSERT_TRUE(driver.load(previewPageFor(before)));
        const QString own = "document.querySelectorAll('script, link[rel=stylesheet]').length";
        const QVariant ownBefore = driver.run(own);
        ASSERT_TRUE(driver.update(markdown::renderMarkdownToHTML("# After\n\nText $y$.\n", true)));
        EXPECT_EQ(driver.run(own), ownBefore);
        EXPECT_EQ(driver.run("Array.prototype.map.call(document.querySelectorAll('h1'), h => h.textContent).join()"),
                  QVariant(QStringLiteral("#After")));
        EXPECT_EQ(driver.run("document.querySelector('.open') === null"), QVariant(true));
        if (allWebLibrariesPresent()) EXPECT_TRUE(driver.waitFor("document.querySelectorAll('.katex').length === 1"));
    }
}

// Elements of the note named like members of the document stand in for those members when read from the document
// (<img name="currentScript">); the page's scripts find their own script, the body, the head and their functions all
// the same, on the page loaded and in content put in place.
TEST(PreviewPage, ElementsNamedLikeTheDocumentsMembersChangeNothingOfThePage) {
    const std::vector<std::vector<const char*>> namings = {
        {"currentScript"},
        {"currentScript", "body", "head", "documentElement", "createElement", "createRange", "createDocumentFragment",
         "getElementById", "querySelectorAll", "addEventListener"},
    };
    for (const auto& names : namings) {
        std::string named;
        for (const char* name : names) named += std::string("<form name=\"") + name + "\"></form>";
        SCOPED_TRACE(named);
        named += "\n\n";
        WebPageDriver driver;
        ASSERT_TRUE(driver.load(previewPageFor(named + "# Before\n")));
        ASSERT_TRUE(driver.waitFor("document.querySelector('h1 a.heading-anchor') !== null"));
        const QString own = "Document.prototype.querySelectorAll.call(document, 'script, link[rel=stylesheet]').length";
        const QVariant ownBefore = driver.run(own);
        for (const char* heading : {"After", "Again"}) {
            SCOPED_TRACE(heading);
            ASSERT_TRUE(driver.update(markdown::renderMarkdownToHTML(named + "# " + heading + "\n", true)));
            EXPECT_EQ(driver.run(own), ownBefore);
            EXPECT_EQ(driver.run("document.querySelector('h1').textContent"), QVariant(QStringLiteral("#") + heading));
        }
        EXPECT_EQ(driver.pagesLoaded(), 3) << "one load and the content twice in place";
    }
}

// The same for each script that works on the note's content and the library it drives, beside elements named like
// the members of the document they read (<img name="querySelectorAll">, <img name="createElement">): on the page
// loaded, on content put in place, and on the print page for the scripts it runs. The test reads the page through
// the document's interface too.
TEST(PreviewPage, EachPageScriptWorksBesideElementsNamedLikeTheDocumentsMembers) {
    SKIP_WITHOUT_WEB_LIBRARIES();
    std::string named;
    for (const char* name : {"querySelectorAll", "querySelector", "createElement", "createElementNS", "createTextNode",
                             "createDocumentFragment", "getElementById", "getElementsByTagName", "body", "head",
                             "documentElement", "defaultView", "addEventListener", "readyState", "fonts"})
        named += std::string("<img name=\"") + name + "\" alt=\"\">";
    named += "\n\n";
    struct Row {
        const char* script;
        std::string note;
        const char* done;       // on the preview page
        const char* printDone;  // on the print page; none where the script does not run there
    } rows[] = {
        {"math-render.js", "Math $a^2 + b^2 = c^2$ here.\n", ".katex .katex-html", ".katex .katex-html"},
        {"code-lines.js", "```js\nlet a = 1;\n```\n", "code.code-numbered .code-line .hljs-keyword",
         "code.code-numbered .code-line .hljs-keyword"},
        {"table.js", "| Fruit | Count |\n|---|---|\n| Apple | 3 |\n",
         ".table-shell .table-copy-btn, th .sort-indicator", ".table-shell .table-wrapper table"},
        {"copy-buttons.js", "```\nplain code\n```\n", ".code-block-wrapper .code-copy-btn", nullptr},
        {"mermaid-start.js", "```mermaid\ngraph TD; A-->B;\n```\n", ".mermaid svg", nullptr},
    };
    const auto found = [](const char* selectors) {
        QString all;
        for (const QString& selector : QString::fromLatin1(selectors).split(", ")) {
            all += QStringLiteral("Document.prototype.querySelector.call(document, '%1') !== null && ").arg(selector);
        }
        return all + QStringLiteral("true");
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        WebPageDriver driver;
        ASSERT_TRUE(driver.load(previewPageFor(named + row.note)));
        EXPECT_TRUE(driver.waitFor(found(row.done), 30000)) << driver.console().join('\n').toStdString();
        ASSERT_TRUE(driver.update(markdown::renderMarkdownToHTML(named + "# Again\n\n" + row.note, true)));
        const QString again = QStringLiteral("Document.prototype.querySelector.call(document, 'h1') !== null && ");
        EXPECT_TRUE(driver.waitFor(again + found(row.done), 30000)) << driver.console().join('\n').toStdString();
        if (!row.printDone) continue;
        WebPageDriver print(PreviewPage::Kind::Print);
        ASSERT_TRUE(print.load(makePrintPage({.markdown = QString::fromStdString(named + row.note)})));
        EXPECT_TRUE(print.waitFor(found(row.printDone), 30000)) << print.console().join('\n').toStdString();
    }
}

TEST(PreviewPage, LibrariesRunUnderThePolicy) {
    SKIP_WITHOUT_WEB_LIBRARIES();
    WebPageDriver driver;
    ASSERT_TRUE(driver.load(previewPageFor("Math $e^{i\\pi} = -1$\n\n```js\nconst a = 1;\n```\n\n"
                                           "```mermaid\ngraph TD; A-->B;\n```\n")));
    EXPECT_TRUE(driver.waitFor("document.querySelector('.katex') !== null"));
    EXPECT_TRUE(driver.waitFor("document.querySelector('code.hljs') !== null"));
    EXPECT_TRUE(driver.waitFor("document.querySelector('.mermaid svg') !== null", 30000));
    EXPECT_FALSE(driver.consoleHas(QStringLiteral("Refused"))) << driver.console().join('\n').toStdString();
}

// The print page typesets its math by KaTeX as the preview does, but without the MathML copy each formula carries
// for screen readers, which a PDF does not hold; the preview keeps it.
TEST(PreviewPage, PrintPageMathIsTypesetWithoutItsScreenReaderCopy) {
    SKIP_WITHOUT_WEB_LIBRARIES();
    const std::string note =
        "The mass $m_{1} = \\frac{1}{2}$ grows.\n\n$$\n\\int_0^{1} x^2 \\, dx = \\frac{1}{3}\n$$\n";
    const QString formulas = "document.querySelectorAll('.katex > .katex-html').length === 2 && "
                             "document.querySelectorAll('.katex-display .katex-html').length === 1";
    const QString copies = "document.querySelectorAll('.katex-mathml math').length";

    WebPageDriver print(PreviewPage::Kind::Print);
    ASSERT_TRUE(print.load(makePrintPage({.markdown = QString::fromStdString(note)})));
    ASSERT_TRUE(print.waitFor(formulas));
    EXPECT_EQ(print.run(copies), QVariant(0));
    EXPECT_EQ(print.run("document.querySelector('.math-block').textContent.includes('∫')"), QVariant(true));

    WebPageDriver preview;
    ASSERT_TRUE(preview.load(previewPageFor(note)));
    ASSERT_TRUE(preview.waitFor(formulas));
    EXPECT_EQ(preview.run(copies), QVariant(2));
}

TEST(PreviewPage, NothingNavigatesThePageAway) {
    WebPageDriver driver;
    QSignalSpy finished(&driver.page(), &QWebEnginePage::loadFinished);
    QSignalSpy refused(&driver.page(), &PreviewPage::navigationRefused);
    // A navigation the page makes on its own (a script of the app's world here: the policy keeps the note's own
    // from running) is refused.
    ASSERT_TRUE(driver.load(previewPageFor("# Still here\n")));
    const QUrl shown = driver.page().url();
    driver.run("setTimeout(function () { location.href = 'https://example.org/'; }, 0); true");
    ASSERT_TRUE(WebPageDriver::waitUntil([&] { return !refused.isEmpty(); }, 5000));
    EXPECT_EQ(refused.first().first().toUrl(), QUrl(QStringLiteral("https://example.org/")));
    // Its failed load (WebEngine reports one for the refusal) is not a load of the page.
    WebPageDriver::waitUntil([&] { return finished.size() >= 2; }, 2500);
    EXPECT_EQ(driver.page().url(), shown);
    EXPECT_EQ(driver.pagesLoaded(), 1);
    EXPECT_EQ(driver.run("document.querySelector('h1').textContent"), QVariant(QStringLiteral("#Still here")));

    // An immediate refresh, to another page or to this one, would cut the page's own load short and leave the preview
    // blank: the page shows it as the text it is, and loads.
    for (const char* refresh : {"<meta http-equiv=\"refresh\" content=\"0; url=https://example.org/\">",
                                "<META HTTP-EQUIV=Refresh CONTENT=0>", "<meta content='0' http-equiv='refresh' />"}) {
        WebPageDriver immediate;
        ASSERT_TRUE(immediate.load(previewPageFor(std::string(refresh) + "\n\n# Shown\n"))) << refresh;
        EXPECT_TRUE(immediate.waitFor("document.querySelector('h1') !== null")) << refresh;
        EXPECT_EQ(immediate.run("document.querySelectorAll('meta[http-equiv]').length"), QVariant(1)) << refresh;
        EXPECT_TRUE(immediate.run("document.body.textContent").toString().contains(QStringLiteral("<meta"),
                                                                                   Qt::CaseInsensitive))
            << refresh;
        EXPECT_EQ(immediate.pagesLoaded(), 1) << refresh;
    }

    // window.open does nothing.
    EXPECT_EQ(driver.run("window.open('https://example.org/') === null"), QVariant(true));

    // A wiki-link clicked on a page without the page script (the print page) leaves the page in place: the scheme
    // is not registered, so WebEngine does not replace the page by about:blank#blocked.
    WebPageDriver print(PreviewPage::Kind::Print);
    const QString nonce = pageNonce();
    ASSERT_TRUE(print.load(QByteArray::fromStdString(markdown::printPageHTML(
        "<p><a id=\"w\" href=\"parvane://wiki/Other\">Other</a></p>", 16, nonce.toStdString(),
        presentWebLibraries()))));
    EXPECT_EQ(print.run("typeof window.webkit"), QVariant(QStringLiteral("undefined"))) << "no handlers on print pages";
    print.run("window.clicked = false; document.addEventListener('click', function () { window.clicked = true; })");
    ASSERT_TRUE(print.click(QStringLiteral("#w")));
    ASSERT_TRUE(print.waitFor("window.clicked"));
    WebPageDriver::waitUntil([&] { return print.page().url() != print.page().currentPageUrl(); }, 1500);
    EXPECT_EQ(print.page().url(), print.page().currentPageUrl());
    EXPECT_EQ(print.run("document.getElementById('w') !== null"), QVariant(true));
}

// A web image whose server never answers (an address that takes long to fail offline) holds the page's load event,
// but not the page: it is there once it is parsed and its scripts have run.
TEST(PreviewPage, APageIsThereWhileAnImageIsStillOnItsWay) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection()) held << socket;
    });
    WebPageDriver driver;
    QSignalSpy finished(&driver.page(), &QWebEnginePage::loadFinished);
    const std::string image = "http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/slow.png";
    ASSERT_TRUE(driver.load(previewPageFor("# Title\n\n![slow](" + image + ")\n"), 20000));
    EXPECT_TRUE(WebPageDriver::waitUntil([&] { return !held.isEmpty(); }));
    EXPECT_TRUE(finished.isEmpty()) << "the image is still on its way";
    EXPECT_EQ(driver.run("document.querySelector('h1').textContent"), QVariant(QStringLiteral("#Title")));
}

// Records every request a page makes to the network, and stops it there: nothing leaves the machine.
class NetworkRecorder : public QWebEngineUrlRequestInterceptor {
public:
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QString scheme = info.requestUrl().scheme();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return;
        requested.append(info.requestUrl());
        info.block(true);
    }
    QList<QUrl> requested;
};

TEST(PreviewPage, WebImagesOfTheNoteAreRequestedAsWritten) {
    NetworkRecorder recorder;
    WebPageDriver driver;
    QWebEngineProfile* profile = driver.page().profile();  // every preview page's
    profile->setUrlRequestInterceptor(&recorder);
    const auto detach = qScopeGuard([profile] { profile->setUrlRequestInterceptor(nullptr); });
    ASSERT_TRUE(driver.load(previewPageFor("Math $x$, `code`\n\n```js\nlet a;\n```\n\n"
                                           "![plain](http://example.org/a.png) ![secure](https://example.org/b.png)\n")));
    // The http image is neither upgraded nor blocked as mixed content on the app's secure page origin; nothing the
    // app itself adds to the page goes to the network.
    EXPECT_TRUE(WebPageDriver::waitUntil([&] { return recorder.requested.size() >= 2; }));
    ASSERT_TRUE(driver.waitFor("document.querySelectorAll('.img-placeholder').length === 2"));
    EXPECT_EQ(QSet<QUrl>(recorder.requested.begin(), recorder.requested.end()),
              (QSet<QUrl>{QUrl(QStringLiteral("http://example.org/a.png")),
                          QUrl(QStringLiteral("https://example.org/b.png"))}));
}

TEST(PreviewPage, LargeNoteLoadsWhereSetHtmlFails) {
    std::string note = "# Large\n\n";
    for (int i = 0; note.size() < 1'500'000; ++i)
        note += "Paragraph " + std::to_string(i) + " with some **bold** words and [[a link]] to fill the note.\n\n";
    WebPageDriver driver;
    const QByteArray page = previewPageFor(note);
    EXPECT_GT(page.size(), 1'500'000);
    ASSERT_TRUE(driver.load(page));
    EXPECT_TRUE(driver.waitFor("document.querySelector('h1 a.heading-anchor') !== null"));
    EXPECT_GT(driver.run("document.querySelectorAll('p').length").toInt(), 15000);
}

// A sample note with every kind of block, shown light and dark; the screenshots are kept in the build folder.
TEST(PreviewPage, LightAndDarkLook) {
    const std::string note =
        "# Sample note\n\nSome text with `code`, ==a mark==, a [[Wiki Link]], a #tag and math $a^2 + b^2 = c^2$.\n\n"
        "> [!tip] A callout\n> With a line of advice.\n\n"
        "| Fruit | Count |\n|---|---:|\n| Apple | 3 |\n| Pear | 12 |\n\n"
        "```python\ndef greet(name):\n    return f\"Hello {name}\"\n```\n\n"
        "$$\n\\int_0^1 x^2 \\\\, dx = \\frac{1}{3}\n$$\n\n"
        "```mermaid\ngraph LR; Idea-->Note; Note-->Link;\n```\n\n- [x] done\n- [ ] to do\n";
    const bool libraries = allWebLibrariesPresent();
    for (const bool dark : {false, true}) {
        WebPageDriver driver(PreviewPage::Kind::Preview, QSize(900, 1100));
        ASSERT_TRUE(driver.load(previewPageFor(note, {.dark = dark})));
        EXPECT_EQ(driver.run("getComputedStyle(document.body).backgroundColor"),
                  QVariant(dark ? QStringLiteral("rgb(50, 50, 54)") : QStringLiteral("rgb(255, 255, 255)")));
        EXPECT_EQ(driver.run("getComputedStyle(document.body).color"),
                  QVariant(dark ? QStringLiteral("rgb(245, 245, 247)") : QStringLiteral("rgb(29, 29, 31)")));
        // The page is the HTML as written, not a browser's repair of it: the block formula stays in its paragraph,
        // shown as a block of its own.
        EXPECT_EQ(driver.run("document.querySelector('.math-block').parentElement.tagName"), QVariant("P"));
        EXPECT_EQ(driver.run("getComputedStyle(document.querySelector('.math-block')).display"), QVariant("block"));
        if (libraries) {
            ASSERT_TRUE(driver.waitFor("document.querySelector('.mermaid svg') !== null", 30000));
            ASSERT_TRUE(driver.waitFor("document.querySelectorAll('.katex').length === 2"));
            ASSERT_TRUE(driver.waitFor("document.fonts.status === 'loaded'"));
        }
        const QImage shot = driver.screenshot();
        ASSERT_FALSE(shot.isNull());
        // The page is drawn: its background colour at a margin, and more than one colour in all.
        EXPECT_EQ(shot.pixelColor(5, shot.height() - 5), dark ? QColor(50, 50, 54) : QColor(255, 255, 255));
        const QString path = QStringLiteral(OMBREL_PREVIEW_ARTIFACT_DIR "/preview-%1.png")
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        EXPECT_TRUE(shot.save(path));
    }
}

// Print pages let go on the app's last turn (an export under way at the quit), with and without their view, go
// before the engine: the program's main lets the engine go after the tests, as the app's does, and fails when a
// page is still there then.
TEST(PreviewPage, PrintPagesLetGoOnTheLastTurnGoBeforeTheEngine) {
    webengine::Engine* engine = WebEngineLoader::engine();
    ASSERT_TRUE(engine);
    std::vector<std::unique_ptr<webengine::Page>> pages;
    int loaded = 0;
    for (bool withView : {false, true}) {
        pages.push_back(engine->makePrintPage(withView));
        pages.back()->onLoaded = [&](quint64) { ++loaded; };
        pages.back()->load(QByteArray::fromStdString(
            markdown::printPageHTML("<p>Printed</p>", 16, pageNonce().toStdString(), presentWebLibraries())));
    }
    ASSERT_TRUE(WebPageDriver::waitUntil([&] { return loaded == 2; }, 60000));
    pages.clear();
}

}  // namespace
}  // namespace ombrel::test
