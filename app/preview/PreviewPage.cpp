#include "app/preview/PreviewPage.h"

#include "app/preview/PageSchemeHandler.h"
#include "app/preview/PreviewBridge.h"
#include "app/preview/PreviewProfile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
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

// A JSON string: a script literal of the text.
QString jsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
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
    else installPrintScripts();
    connect(this, &QWebEnginePage::loadFinished, this, &PreviewPage::onLoadFinished);
}

PreviewPage::~PreviewPage() {
    dropServedPage();
    dropServedUpdate();
}

void PreviewPage::installPreviewScripts(const PreviewProfile& profile) {
    bridge_ = new PreviewBridge(this);
    // The page says when it is ready: its load event would also wait for every image, a web image of a note
    // offline for as long as its address takes to fail.
    connect(bridge_, &PreviewBridge::documentReady, this, [this](const QUrl& url) {
        if (url.adjusted(QUrl::RemoveFragment) == pageUrl_) reportLoaded();
        else if (!updateUrl_.isEmpty() && url == updateUrl_) reportUpdated(true);
    });
    connect(bridge_, &PreviewBridge::contentUpdateFailed, this, [this](const QUrl& url) {
        if (!updateUrl_.isEmpty() && url == updateUrl_) reportUpdated(false);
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

// The engine tells the app nothing between a PDF's request and its bytes; the page's "beforeprint" comes once its
// process has begun laying the pages out. The print page has no channel to the app, so the app's script world says it
// on the console (a note's own scripts never run: the page's policy refuses them).
const QString kPagesBegunLine = QStringLiteral("parvane: the pages are being made");

void PreviewPage::installPrintScripts() {
    QWebEngineScript script = userScript(
        QStringLiteral("parvane-pages-begun"),
        QStringLiteral("addEventListener('beforeprint', () => console.info(%1));").arg(jsonString(kPagesBegunLine)),
        QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    scripts().insert(script);
}

quint64 PreviewPage::loadPage(const QByteArray& html) {
    dropServedPage();
    dropServedUpdate();
    pageUrl_ = PageSchemeHandler::newPageUrl();
    if (pages_) pages_->registerPage(pageUrl_, html);
    navigationAllowed_ = pageUrl_;
    reported_ = false;
    pageLoadId_ = ++loadId_;
    load(pageUrl_);
    return loadId_;
}

quint64 PreviewPage::updateContent(const QByteArray& contentScript, const QString& nonce, double scrollFraction) {
    dropServedUpdate();
    updateUrl_ = PageSchemeHandler::newPageUrl(QStringLiteral("js"));
    if (pages_) pages_->registerPage(updateUrl_, contentScript);
    updateId_ = ++loadId_;
    // The page's scripts take the script in with the nonce (the policy runs nothing else); a page without them (one
    // still loading, a print page) answers something other than true.
    const QString call = QStringLiteral("window.parvanePage.update(%1,%2,%3)")
                             .arg(jsonString(updateUrl_.toString()), jsonString(nonce),
                                  QString::number(scrollFraction, 'g', 17));
    QPointer<PreviewPage> self(this);
    const quint64 id = updateId_;
    runJavaScript(call, QWebEngineScript::MainWorld, [self, id](const QVariant& started) {
        if (self && self->updateId_ == id && !self->updateUrl_.isEmpty() && started != QVariant(true))
            self->reportUpdated(false);
    });
    return id;
}

void PreviewPage::reportUpdated(bool done) {
    dropServedUpdate();
    if (done) emit pageLoaded(updateId_);
    else emit contentUpdateFailed(updateId_);
}

void PreviewPage::dropServedPage() {
    if (!pageUrl_.isEmpty() && pages_) pages_->dropPage(pageUrl_);
}

void PreviewPage::dropServedUpdate() {
    if (!updateUrl_.isEmpty() && pages_) pages_->dropPage(updateUrl_);
    updateUrl_.clear();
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
    emit pageLoaded(pageLoadId_);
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
    if (!bridge_ && message == kPagesBegunLine) emit pagesBegun();
}

}  // namespace ombrel
