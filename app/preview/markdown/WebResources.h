// The page's own scripts and stylesheets, kept as files in app/resources/web and embedded here by a source the
// build generates, and the names of the web-library files a page may load (from web-libraries.lock).
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace ombrel::markdown {

// Names of web-library files, as pages load them from parvane-page://app/lib/NAME ("katex.min.js",
// "fonts/KaTeX_Main-Regular.woff2").
using LibraryFiles = std::set<std::string, std::less<>>;

namespace web {

// Texts with places filled in by the page builders: "/*{{font-size}}*/16px", "/*{{known-files}}*/[]",
// "/*{{dark-flag}}*/false", and the dark rules between "/*{{dark}}*/" and "/*{{/dark}}*/".
extern const std::string_view pageCss;
extern const std::string_view findMarksCss;
extern const std::string_view previewPageJs;
extern const std::string_view iconsJs;
extern const std::string_view copyButtonsJs;
extern const std::string_view mathRenderJs;
extern const std::string_view tableJs;
extern const std::string_view mermaidStartJs;
extern const std::string_view codeLinesJs;
extern const std::string_view messageBridgeJs;

// Every file the web libraries supply, by the name it is served under; the build may have fetched any subset.
const LibraryFiles& servedLibraryFiles();

}  // namespace web
}  // namespace ombrel::markdown
