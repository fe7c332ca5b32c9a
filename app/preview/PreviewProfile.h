// The one WebEngine profile every preview and print page lives in: off the record, locked down (no file or remote
// access from page content, no windows, no clipboard, no plug-ins, no error pages, no unknown URL schemes), with
// the page and image schemes installed.
//
// Starting WebEngine costs about a second of GUI-thread time, so the profile is made on first use, when the first
// preview is shown or the first PDF is made, never at launch. It must outlive every page in it: main() owns it
// through a PreviewProfile made right after the application, which therefore goes after the windows.
#pragma once

#include <memory>

class QWebEngineProfile;

namespace ombrel {

class LocalImageSchemeHandler;
class PageSchemeHandler;

class PreviewProfile {
public:
    // Registers the "parvane-page" and "parvane-file" schemes. Must run before the QApplication is made.
    static void registerSchemes();

    // The owner; one per program, made after the QApplication and before any window.
    PreviewProfile();
    ~PreviewProfile();
    PreviewProfile(const PreviewProfile&) = delete;
    PreviewProfile& operator=(const PreviewProfile&) = delete;

    // The profile, made on the first call. Needs a live owner.
    static QWebEngineProfile* instance();
    static PageSchemeHandler* pages();
    // Whether the profile has been made (launch must not make it).
    static bool isStarted();

private:
    void start();

    static PreviewProfile* owner_;
    std::unique_ptr<QWebEngineProfile> profile_;
    PageSchemeHandler* pages_ = nullptr;
    LocalImageSchemeHandler* images_ = nullptr;
};

}  // namespace ombrel
