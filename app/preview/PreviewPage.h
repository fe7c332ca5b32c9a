// A web page of the preview profile that only ever shows the pages the app gives it; part of the web engine module.
// loadPage() serves the page text from a fresh parvane-page URL (never setHtml, which fails on large notes) and
// reports the end of that load alone; every other navigation is refused: a note's meta refresh, forms, drops, links
// no script caught. In-page "#" jumps stay allowed. No page opens windows.
//
// A preview page also gets the message bridge (its page scripts post through window.webkit.messageHandlers) and
// the code copy buttons; a print page gets neither, so its scripts find no message handlers.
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
    quint64 currentLoadId() const { return loadId_; }
    QUrl currentPageUrl() const { return pageUrl_; }

    // The bridge of a preview page; none on a print page.
    PreviewBridge* bridge() const { return bridge_; }

signals:
    // The page of that load is there, once: a preview page's document is parsed and its scripts have run (the page
    // says so; images and fonts may still arrive), a print page has loaded (WebEngine's loadFinished(true) of that
    // load). Never for a refused navigation.
    void pageLoaded(quint64 loadId);
    // A navigation the page was not allowed to make (also in the debug log).
    void navigationRefused(const QUrl& url);
    // Every console message of the page, CSP refusals included (they also go to the debug log).
    void consoleMessage(QWebEnginePage::JavaScriptConsoleMessageLevel level, const QString& message);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    void installPreviewScripts(const PreviewProfile& profile);
    void onLoadFinished(bool ok);
    void reportLoaded();
    void dropServedPage();

    QPointer<PageSchemeHandler> pages_;  // goes with the profile
    PreviewBridge* bridge_ = nullptr;
    QWebChannel* channel_ = nullptr;
    quint64 loadId_ = 0;
    QUrl pageUrl_;            // the URL of the current load
    QUrl navigationAllowed_;  // the one navigation still to be accepted: the current load's, once
    bool reported_ = true;
};

}  // namespace ombrel
