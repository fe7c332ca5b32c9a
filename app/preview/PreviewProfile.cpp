#include "app/preview/PreviewProfile.h"

#include "app/preview/LocalImageSchemeHandler.h"
#include "app/preview/PageSchemeHandler.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>

#include <utility>

namespace ombrel {

PreviewProfile* PreviewProfile::owner_ = nullptr;

void PreviewProfile::registerSchemes() {
    static bool registered = false;
    if (std::exchange(registered, true)) return;
    // Host syntax and secure, nothing more: a local scheme's images fail inside a page of a non-local scheme, and
    // the wiki and tag scheme "parvane" stays unregistered so that a click on such a link reaches the page's
    // navigation check (registered without a handler, WebEngine replaces the page by about:blank#blocked).
    for (const char* name : {PageSchemeHandler::kScheme, LocalImageSchemeHandler::kScheme}) {
        QWebEngineUrlScheme scheme(name);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

PreviewProfile::PreviewProfile(webengine::Setup setup) : setup_(std::move(setup)) {
    Q_ASSERT(!owner_);
    owner_ = this;
}

PreviewProfile::~PreviewProfile() {
    profile_.reset();
    owner_ = nullptr;
}

QWebEngineProfile* PreviewProfile::instance() {
    if (!owner_) qFatal("PreviewProfile::instance() needs the web engine started");
    if (!owner_->profile_) owner_->start();
    return owner_->profile_.get();
}

PageSchemeHandler* PreviewProfile::pages() {
    instance();
    return owner_->pages_;
}

bool PreviewProfile::isStarted() {
    return owner_ && owner_->profile_;
}

const webengine::Setup& PreviewProfile::setup() {
    if (!owner_) qFatal("PreviewProfile::setup() needs the web engine started");
    return owner_->setup_;
}

void PreviewProfile::start() {
    profile_ = std::make_unique<QWebEngineProfile>();  // no storage name: off the record
    QWebEngineSettings* settings = profile_->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);  // copies go through the app
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::PrintElementBackgrounds, true);  // callouts print in their colours
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);

    pages_ = new PageSchemeHandler(profile_.get());
    images_ = new LocalImageSchemeHandler(profile_.get());
    profile_->installUrlSchemeHandler(PageSchemeHandler::kScheme, pages_);
    profile_->installUrlSchemeHandler(LocalImageSchemeHandler::kScheme, images_);
}

}  // namespace ombrel
