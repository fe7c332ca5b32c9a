#include "app/preview/PreviewProfile.h"

#include "app/preview/LocalImageSchemeHandler.h"
#include "app/preview/PageSchemeHandler.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>

#include <utility>

namespace ombrel {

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

PreviewProfile::PreviewProfile(webengine::Setup setup) : setup_(std::move(setup)) {}

PreviewProfile::~PreviewProfile() = default;

QWebEngineProfile* PreviewProfile::profile() {
    if (!profile_) start();
    return profile_.get();
}

PageSchemeHandler* PreviewProfile::pages() {
    profile();
    return pages_;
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

    pages_ = new PageSchemeHandler(setup_.libraryFolder, setup_.libraryNames, profile_.get());
    images_ = new LocalImageSchemeHandler(setup_.imageType, profile_.get());
    profile_->installUrlSchemeHandler(PageSchemeHandler::kScheme, pages_);
    profile_->installUrlSchemeHandler(LocalImageSchemeHandler::kScheme, images_);
}

}  // namespace ombrel
