// Pages for the WebEngine tests, built the way the preview builds them: the note rendered with interactive links,
// its images pointed at the image scheme, the page around it with the libraries the build supplied and a fresh
// nonce.
#pragma once

#include "app/preview/MarkdownHTML.h"
#include "app/preview/WebLibraries.h"
#include "app/preview/markdown/LocalImageSources.h"
#include "app/preview/markdown/MarkdownRenderer.h"
#include "app/preview/markdown/PageTexts.h"
#include "tests/support/FetchedPackages.h"

#include <QByteArray>

#include <optional>
#include <string>
#include <vector>

namespace ombrel::test {

struct PageOptions {
    bool dark = false;
    double fontSize = 16;
    std::vector<std::string> knownNames;
    std::optional<std::string> noteFile;
    std::string nonce = pageNonce().toStdString();
};

inline QByteArray previewPageForBody(const std::string& body, const PageOptions& options = {}) {
    const std::string known = markdown::knownFilesJSON(options.knownNames);
    return QByteArray::fromStdString(markdown::previewPageHTML({.bodyHTML = body,
                                                                .fontSize = options.fontSize,
                                                                .knownFilesJSON = known,
                                                                .dark = options.dark,
                                                                .nonce = options.nonce,
                                                                .libraries = &presentWebLibraries()}));
}

inline QByteArray previewPageFor(const std::string& markdown, const PageOptions& options = {}) {
    const std::string body = markdown::rewriteImageSources(markdown::renderMarkdownToHTML(markdown, true),
                                                           options.noteFile);
    return previewPageForBody(body, options);
}

// A preview page whose body ends with a script of the test's own, run with the page's nonce like the app's scripts.
inline QByteArray previewPageWithScript(const std::string& body, const std::string& script) {
    const std::string nonce = pageNonce().toStdString();
    const std::string withScript = body + "<script nonce=\"" + nonce + "\">" + script + "</script>";
    return QByteArray::fromStdString(markdown::previewPageHTML(
        {.bodyHTML = withScript, .nonce = nonce, .libraries = &presentWebLibraries()}));
}

inline bool allWebLibrariesPresent() {
    return presentWebLibraries().size() == markdown::web::servedLibraryFiles().size();
}

}  // namespace ombrel::test

#define SKIP_WITHOUT_WEB_LIBRARIES() \
    OMBREL_SKIP_UNLESS_FETCHED(::ombrel::test::allWebLibrariesPresent(), "the web libraries")
