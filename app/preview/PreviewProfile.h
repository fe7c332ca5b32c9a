// The one WebEngine profile every preview and print page lives in: off the record, locked down (no file or remote
// access from page content, no windows, no clipboard, no plug-ins, no error pages, no unknown URL schemes), with
// the page and image schemes installed. Part of the web engine module.
//
// Starting WebEngine costs about a second of GUI-thread time, so the profile is made on first use, when the first
// preview is shown or the first PDF is made, never at launch. It must outlive every page in it: the engine owns
// it and hands it to each page it makes, and the app's WebEngineLoader, made in main() right after the application,
// ends the engine after the windows.
#pragma once

#include "app/preview/WebEngine.h"

#include <memory>

class QWebEngineProfile;

namespace ombrel {

class LocalImageSchemeHandler;
class PageSchemeHandler;

class PreviewProfile {
public:
    // Registers the "parvane-page" and "parvane-file" schemes; the first call counts. Must run before the
    // engine's context starts, that is before the first profile or page is made.
    static void registerSchemes();

    // One per engine, with what the app gave the engine.
    explicit PreviewProfile(webengine::Setup setup);
    ~PreviewProfile();
    PreviewProfile(const PreviewProfile&) = delete;
    PreviewProfile& operator=(const PreviewProfile&) = delete;

    // The profile, made on the first call.
    QWebEngineProfile* profile();
    // The handler that serves the profile's pages; made with the profile.
    PageSchemeHandler* pages();
    // What the app gave the engine.
    const webengine::Setup& setup() const { return setup_; }

private:
    void start();

    webengine::Setup setup_;
    std::unique_ptr<QWebEngineProfile> profile_;
    PageSchemeHandler* pages_ = nullptr;
    LocalImageSchemeHandler* images_ = nullptr;
};

}  // namespace ombrel
