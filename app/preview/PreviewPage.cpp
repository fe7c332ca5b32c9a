#include "app/preview/PreviewPage.h"

#include "app/preview/PageSchemeHandler.h"
#include "app/preview/PreviewBridge.h"
#include "app/preview/PreviewProfile.h"

#include <QFile>
#include <QLoggingCategory>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace ombrel {
namespace {

Q_LOGGING_CATEGORY(lcPage, "ombrel.preview.page", QtInfoMsg)

QString qtWebChannelScript() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

QWebEngineScript userScript(const QString& name, const QString& source, QWebEngineScript::InjectionPoint point) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(point);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

}  // namespace

PreviewPage::PreviewPage(Kind kind, PreviewProfile& profile, QObject* parent)
    : QWebEnginePage(profile.profile(), parent), pages_(profile.pages()) {
    if (kind == Kind::Preview) installPreviewScripts(profile);
    connect(this, &QWebEnginePage::loadFinished, this, &PreviewPage::onLoadFinished);
}

PreviewPage::~PreviewPage() {
    dropServedPage();
}

void PreviewPage::installPreviewScripts(const PreviewProfile& profile) {
    bridge_ = new PreviewBridge(this);
    // The page says when it is ready: its load event would also wait for every image, a web image of a note
    // offline for as long as its address takes to fail.
    connect(bridge_, &PreviewBridge::documentReady, this, [this](const QUrl& url) {
        if (url.adjusted(QUrl::RemoveFragment) == pageUrl_) reportLoaded();
    });
    channel_ = new QWebChannel(this);
    channel_->registerObject(QStringLiteral("bridge"), bridge_);
    setWebChannel(channel_, QWebEngineScript::MainWorld);
    const webengine::Setup& setup = profile.setup();
    scripts().insert(userScript(QStringLiteral("parvane-message-bridge"),
                                qtWebChannelScript() + setup.messageBridgeScript, QWebEngineScript::DocumentCreation));
    scripts().insert(userScript(QStringLiteral("parvane-copy-buttons"), setup.copyButtonsScript,
                                QWebEngineScript::DocumentReady));
}

quint64 PreviewPage::loadPage(const QByteArray& html) {
    dropServedPage();
    pageUrl_ = PageSchemeHandler::newPageUrl();
    if (pages_) pages_->registerPage(pageUrl_, html);
    navigationAllowed_ = pageUrl_;
    reported_ = false;
    ++loadId_;
    load(pageUrl_);
    return loadId_;
}

void PreviewPage::dropServedPage() {
    if (!pageUrl_.isEmpty() && pages_) pages_->dropPage(pageUrl_);
}

void PreviewPage::onLoadFinished(bool ok) {
    // A refused navigation also ends in loadFinished(false); only the success of the page's own load counts.
    if (!ok || url().adjusted(QUrl::RemoveFragment) != pageUrl_) return;
    reportLoaded();
}

void PreviewPage::reportLoaded() {
    if (reported_) return;
    reported_ = true;
    dropServedPage();
    emit pageLoaded(loadId_);
}

bool PreviewPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    Q_UNUSED(type);
    if (isMainFrame && !navigationAllowed_.isEmpty() && url == navigationAllowed_) {
        navigationAllowed_.clear();
        return true;
    }
    // A jump to an anchor of the page that is shown (heading anchors, footnotes) stays in the document.
    if (isMainFrame && url.hasFragment() && !pageUrl_.isEmpty() && url.adjusted(QUrl::RemoveFragment) == pageUrl_ &&
        this->url().adjusted(QUrl::RemoveFragment) == pageUrl_)
        return true;
    qCDebug(lcPage) << "refused a navigation to" << url;
    emit navigationRefused(url);
    return false;
}

QWebEnginePage* PreviewPage::createWindow(WebWindowType type) {
    Q_UNUSED(type);
    return nullptr;
}

void PreviewPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                           int lineNumber, const QString& sourceID) {
    qCDebug(lcPage).noquote() << sourceID << lineNumber << message;
    emit consoleMessage(level, message);
}

}  // namespace ombrel
