// The two schemes pages load from: local images (only image files, by their real type, from this machine) and the
// page scheme (registered pages and the lockfile's library files, nothing else), as answers and on real pages.
#include "app/preview/LocalImageSchemeHandler.h"
#include "app/preview/PageSchemeHandler.h"
#include "tests/app/preview/PreviewTestPages.h"
#include "tests/app/support/WebPageDriver.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace ombrel::test {
namespace {

using Job = QWebEngineUrlRequestJob;

// The path must be absolute: its leading slash is what ends the host in the joined URL. Slashes
// are left out of the encoding so they stay separators, while a percent sign in a file name is
// itself encoded: x%20y.png on disk becomes x%2520y.png in the URL.
QUrl imageUrl(const std::string& path) {
    // As the renderer's rewrite writes it: the path percent-encoded once.
    return QUrl(QStringLiteral("parvane-file://localhost") +
                QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(path), "/")));
}

// The handler the engine installed for the scheme on its preview profile, with what the app gave the engine.
template <class Handler>
const Handler* installedHandler(WebPageDriver& driver) {
    // The cast gives null both when no handler is installed for the scheme and when it is of
    // another type, so each test asserts the pointer before using it.
    return qobject_cast<const Handler*>(driver.page().profile()->urlSchemeHandler(Handler::kScheme));
}

// A failed assertion here returns from this helper only. The calling test is marked failed but
// runs on, so later failures in the same test may just follow from a picture that was not written.
void writePng(const std::string& path, int width) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(path)).path()));
    // The height is fixed; the width is what tells one picture from another once a page has loaded
    // them.
    QImage image(width, 10, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so it is filled before it is saved.
    image.fill(Qt::red);
    // The format is named outright because the suffix would otherwise choose it, and a caller also
    // passes a name ending in .GIF.
    ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG"));
}

// Asks the installed handler directly, with no page load, so each refusal can be checked by its
// exact error code. On a page, every refused picture looks the same.
TEST(Schemes, ImageRequests) {
    WebPageDriver driver;
    const LocalImageSchemeHandler* images = installedHandler<LocalImageSchemeHandler>(driver);
    ASSERT_TRUE(images);
    TempDir dir;
    writePng(dir / "pics/x y.png", 40);
    // The name holds a literal "%20". Decoding its URL twice would look for "x y.png" in this
    // folder, where there is none; that name exists only under pics.
    writePng(dir / "x%20y.png", 20);
    writePng(dir / "UPPER.GIF", 5);  // PNG bytes; the type goes by the name
    dir.write("secret.txt", "secret");
    dir.write("svg.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    // The link's own name passes as a picture, so only looking at its target can refuse it.
    ASSERT_EQ(::symlink((dir / "secret.txt").c_str(), (dir / "looks.png").c_str()), 0);
    // Reading this device never reaches an end, so a size limit applied after reading would not
    // help.
    ASSERT_EQ(::symlink("/dev/zero", (dir / "zero.png").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir / "folder.png").c_str(), 0700), 0);
    {
        // The two files sit on either side of the limit: one byte over is refused, exactly the
        // limit is accepted. Both hold only zeros, so limit.png is answered as image/png by its
        // name and not its content.
        QFile big(QString::fromStdString(dir / "big.png"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(LocalImageSchemeHandler::kMaxImageBytes + 1));  // sparse
        QFile limit(QString::fromStdString(dir / "limit.png"));
        ASSERT_TRUE(limit.open(QIODevice::WriteOnly));
        ASSERT_TRUE(limit.resize(LocalImageSchemeHandler::kMaxImageBytes));
    }
    // A null mimeType marks a refused request, for which only the error is compared.
    struct Case {
        QUrl url;
        Job::Error error;
        const char* mimeType;
    } cases[] = {
        {imageUrl(dir / "pics/x y.png"), Job::NoError, "image/png"},
        {imageUrl(dir / "x%20y.png"), Job::NoError, "image/png"},  // decoded once: the file named with "%20"
        {imageUrl(dir / "UPPER.GIF"), Job::NoError, "image/gif"},
        {imageUrl(dir / "svg.svg"), Job::NoError, "image/svg+xml"},
        {imageUrl(dir / "limit.png"), Job::NoError, "image/png"},
        {imageUrl(dir / "pics/../pics/x y.png"), Job::NoError, "image/png"},
        {QUrl(QStringLiteral("parvane-file://LOCALHOST") + imageUrl(dir / "pics/x y.png").path(QUrl::FullyEncoded)),
         Job::NoError, "image/png"},
        {imageUrl(dir / "secret.txt"), Job::RequestDenied, nullptr},
        {imageUrl(dir / "looks.png"), Job::RequestDenied, nullptr},  // a link to a text file
        {imageUrl(dir / "zero.png"), Job::RequestDenied, nullptr},
        {imageUrl(dir / "fifo.png"), Job::RequestDenied, nullptr},   // opening it would hang
        {imageUrl(dir / "folder.png"), Job::RequestDenied, nullptr},
        {imageUrl(dir / "big.png"), Job::RequestDenied, nullptr},
        {QUrl(QStringLiteral("parvane-file://evil.example") + imageUrl(dir / "pics/x y.png").path(QUrl::FullyEncoded)),
         Job::RequestDenied, nullptr},
        {QUrl(QStringLiteral("parvane-file://") + imageUrl(dir / "pics/x y.png").path(QUrl::FullyEncoded)),
         Job::RequestDenied, nullptr},  // parvane-file:///tmp/… : the first folder becomes the host
        {imageUrl(dir / "missing.png"), Job::UrlNotFound, nullptr},
        {QUrl(QStringLiteral("parvane-file://localhost")), Job::UrlNotFound, nullptr},
        {QUrl(), Job::UrlInvalid, nullptr},
    };
    // Expectations, not assertions, are used in the loop, so one wrong answer does not hide the
    // cases after it.
    for (const Case& c : cases) {
        const auto answer = images->answer(c.url);
        EXPECT_EQ(answer.error, c.error) << c.url.toString().toStdString();
        if (c.mimeType) {
            EXPECT_EQ(answer.mimeType, QByteArray(c.mimeType)) << c.url.toString().toStdString();
            EXPECT_TRUE(QFile::exists(answer.path));
        }
    }
    // The loop only asks that the answered path exists. This pins down which file it is: the one
    // with "%20" in its name.
    EXPECT_EQ(images->answer(imageUrl(dir / "x%20y.png")).path,
              QString::fromStdString(dir / "x%20y.png"));
}

TEST(Schemes, ImagesOnAPage) {
    TempDir dir;
    writePng(dir / "pics/x y.png", 40);
    writePng(dir / "x%20y.png", 20);
    dir.write("secret.txt", "secret");
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    // The encoded path of a picture that does load from localhost, so the two tags built from it
    // below can only be refused for their host.
    const std::string elsewhere = imageUrl(dir / "pics/x y.png").path(QUrl::FullyEncoded).toStdString();
    WebPageDriver driver;
    // The Markdown links are relative and the pictures are found through the folder of noteFile.
    // The note itself is never written to disk; only its path matters. In the second link,
    // x%2520y.png decodes once to the file x%20y.png.
    ASSERT_TRUE(driver.load(previewPageFor(
        "![spaced](pics/x%20y.png)\n\n![percent](x%2520y.png)\n\n![secret](secret.txt)\n\n![pipe](pipe.png)\n\n"
        "<img alt=\"evil\" src=\"parvane-file://evil.example" + elsewhere + "\">\n\n"
        "<img alt=\"hostless\" src=\"parvane-file://" + elsewhere + "\">\n",
        {.noteFile = dir / "note.md"})));
    // Pictures can arrive after the page has loaded, so the width is polled. 40 and 20 also prove
    // that each link got its own file and not the other's.
    EXPECT_TRUE(driver.waitFor("document.querySelector('img[alt=spaced]').naturalWidth === 40"));
    EXPECT_TRUE(driver.waitFor("document.querySelector('img[alt=percent]').naturalWidth === 20"));
    // Refused images show their placeholder with the alt text, and nothing hangs on the FIFO.
    EXPECT_TRUE(driver.waitFor("document.querySelectorAll('.img-placeholder').length === 4"));
    // The texts come in document order, which shows that exactly these four were refused and that
    // each kept its own alt text.
    EXPECT_EQ(driver.run("Array.prototype.map.call(document.querySelectorAll('.img-placeholder span'),"
                         " s => s.textContent).join('|')"),
              QVariant(QStringLiteral("secret|pipe|evil|hostless")));
    EXPECT_EQ(driver.run("document.querySelector('.img-placeholder svg') !== null"), QVariant(true));
}

TEST(Schemes, LibraryRequests) {
    SKIP_WITHOUT_WEB_LIBRARIES();
    WebPageDriver driver;
    const PageSchemeHandler* pages = installedHandler<PageSchemeHandler>(driver);
    ASSERT_TRUE(pages);
    const QString folder = webLibraryFolder();
    // A null file means the handler must answer with an empty path. "/lib/fonts/../katex.min.js"
    // is among these although it would resolve to a listed file: names are matched as written, not
    // resolved first.
    struct Case {
        const char* path;
        const char* file;  // below the folder, or none
    } cases[] = {
        {"/lib/katex.min.js", "katex.min.js"},
        {"/lib/fonts/KaTeX_Main-Regular.woff2", "fonts/KaTeX_Main-Regular.woff2"},
        {"/lib/highlight-theme-dark.css", "highlight-theme-dark.css"},
        {"/lib/LICENSE-katex", nullptr},  // in the folder, but not a file pages load
        {"/../../etc/hostname", nullptr},
        {"/lib/../../etc/hostname", nullptr},
        {"/lib/fonts/../katex.min.js", nullptr},
        {"/lib/fonts", nullptr},
        {"/lib/", nullptr},
        {"/lib//katex.min.js", nullptr},
        {"/p/katex.min.js", nullptr},
        {"katex.min.js", nullptr},
    };
    // QString compares a null string equal to an empty one, so a refusal may be returned as
    // either.
    for (const Case& c : cases)
        EXPECT_EQ(pages->libraryFilePath(QString::fromLatin1(c.path)),
                  c.file ? folder + QLatin1Char('/') + QString::fromLatin1(c.file) : QString())
            << c.path;
    EXPECT_EQ(PageSchemeHandler::mimeType(QStringLiteral("a.woff2")), QByteArray("font/woff2"));
    EXPECT_EQ(PageSchemeHandler::mimeType(QStringLiteral("a.js")), QByteArray("text/javascript"));
}

// On a real page: scripts the page asks for load only by the exact names of the lockfile, and a page is served
// once, to its own load.
TEST(Schemes, PageSchemeOnAPage) {
    SKIP_WITHOUT_WEB_LIBRARIES();
    WebPageDriver driver;
    // The nonce is read while the script runs, since document.currentScript is null in later
    // callbacks, and is handed to each added script. The slashes in the climbing paths are written
    // as %2F so that URL parsing does not remove the ".." parts before the handler sees them.
    ASSERT_TRUE(driver.load(previewPageWithScript(
        "<p>probe</p>",
        "window.results = {}; var nonce = document.currentScript.nonce;"
        "['parvane-page://app/lib/katex.min.js', 'parvane-page://app/..%2F..%2Fetc%2Fhostname',"
        " 'parvane-page://app/lib/LICENSE-katex', 'parvane-page://app/lib/..%2F..%2F..%2Fetc%2Fpasswd',"
        " 'parvane-page://elsewhere/lib/katex.min.js'].forEach(function (url) {"
        "  var s = document.createElement('script'); s.nonce = nonce; s.src = url;"
        "  s.onload = function () { window.results[url] = 'loaded'; };"
        "  s.onerror = function () { window.results[url] = 'failed'; };"
        "  document.head.appendChild(s); });")));
    // Both onload and onerror record a result, so five keys mean every request has ended,
    // whichever way it went.
    ASSERT_TRUE(driver.waitFor("Object.keys(window.results).length === 5"));
    const QVariantMap expected{{QStringLiteral("parvane-page://app/lib/katex.min.js"), QStringLiteral("loaded")},
                               {QStringLiteral("parvane-page://app/..%2F..%2Fetc%2Fhostname"), QStringLiteral("failed")},
                               {QStringLiteral("parvane-page://app/lib/LICENSE-katex"), QStringLiteral("failed")},
                               {QStringLiteral("parvane-page://app/lib/..%2F..%2F..%2Fetc%2Fpasswd"),
                                QStringLiteral("failed")},
                               {QStringLiteral("parvane-page://elsewhere/lib/katex.min.js"), QStringLiteral("failed")}};
    // The one library that loads shows that scripts added this way can run at all, which gives the
    // four failures their meaning.
    EXPECT_EQ(driver.run("window.results"), QVariant(expected));
    // The page's own bytes were dropped once it had loaded.
    const PageSchemeHandler* pages = installedHandler<PageSchemeHandler>(driver);
    ASSERT_TRUE(pages);
    EXPECT_FALSE(pages->holdsPage(driver.page().currentPageUrl()));
}

}  // namespace
}  // namespace ombrel::test
