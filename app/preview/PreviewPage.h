// A web page of the preview profile that only ever shows the pages the app gives it; part of the web engine module.
// loadPage() serves the page text from a fresh parvane-page URL (never setHtml, which fails on large notes) and
// reports the end of that load alone; every other navigation is refused: a note's meta refresh, forms, drops, links
// no script caught. In-page "#" jumps stay allowed. No page opens windows. updateContent() gives a loaded preview
// page new content in place, without a navigation.
//
// A preview page also gets the message bridge (its page scripts post through window.webkit.messageHandlers) and
// the code copy buttons; a print page gets neither, so its scripts find no message handlers. A print page says when
// its process begins making a PDF's pages, through a console line of the app's own script world.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>

class QWebChannel;

namespace ombrel {

class PageSchemeHandler;
class PreviewBridge;
class PreviewProfile;

class PreviewPage : public QWebEnginePage {
    Q_OBJECT
public:
    enum class Kind { Preview, Print };

    // A page of `profile`, which must outlive it.
    PreviewPage(Kind kind, PreviewProfile& profile, QObject* parent = nullptr);
    ~PreviewPage() override;

    // Serves `html` under a fresh URL and loads it. Returns the load's id; pageLoaded reports it once it has
    // loaded, and a later loadPage makes it stale.
    quint64 loadPage(const QByteArray& html);
    // A preview page that has loaded: serves the content script (previewscripts::contentScript) from a fresh
    // parvane-page URL and asks the page to load it with `nonce` and put its content in place, then scroll to
    // `scrollFraction` (when above 0.01). Returns the update's id, from the loads' count: pageLoaded reports it once
    // the content is in place, contentUpdateFailed when the page could not take it; a later load or update makes it
    // stale.
    quint64 updateContent(const QByteArray& contentScript, const QString& nonce, double scrollFraction);
    quint64 currentLoadId() const { return loadId_; }
    QUrl currentPageUrl() const { return pageUrl_; }

    // The bridge of a preview page; none on a print page.
    PreviewBridge* bridge() const { return bridge_; }

signals:
    // The page of that load is there, once: a preview page's document is parsed and its scripts have run (the page
    // says so; images and fonts may still arrive), a print page has loaded (WebEngine's loadFinished(true) of that
    // load). Never for a refused navigation.
    void pageLoaded(quint64 loadId);
    // The content of that update could not be put in place: the page shows what it showed.
    void contentUpdateFailed(quint64 loadId);
    // A navigation the page was not allowed to make (also in the debug log).
    void navigationRefused(const QUrl& url);
    // Every console message of the page, CSP refusals included (they also go to the debug log).
    void consoleMessage(QWebEnginePage::JavaScriptConsoleMessageLevel level, const QString& message);
    // A print page: its process has begun making the pages of a PDF asked for.
    void pagesBegun();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    void installPreviewScripts(const PreviewProfile& profile);
    void installPrintScripts();
    void onLoadFinished(bool ok);
    void reportLoaded();
    void reportUpdated(bool done);
    void dropServedPage();
    void dropServedUpdate();

    QPointer<PageSchemeHandler> pages_;  // goes with the profile
    PreviewBridge* bridge_ = nullptr;
    QWebChannel* channel_ = nullptr;
    quint64 loadId_ = 0;      // the last load's or update's
    quint64 pageLoadId_ = 0;  // the last load's
    QUrl pageUrl_;            // the URL of the current load
    QUrl updateUrl_;          // the URL of the content script of the update still under way
    quint64 updateId_ = 0;
    QUrl navigationAllowed_;  // the one navigation still to be accepted: the current load's, once
    bool reported_ = true;
};

}  // namespace ombrel
