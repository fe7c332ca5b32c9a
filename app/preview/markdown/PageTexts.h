// The HTML pages the rendered note is shown and printed in: the stylesheet, the find-mark rules, the known note
// names for broken-link marking, the four includes that bring in the web libraries only when the note needs them,
// and the preview and print pages around the renderer's HTML. Pure text; the web view serves the result.
//
// Every page carries a Content-Security-Policy that lets only scripts with the page's nonce run: a note is raw
// HTML, and a script in it could otherwise reach the app through the page's message handlers.
#pragma once

#include "app/preview/markdown/WebResources.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ombrel::markdown {

// The URL a page loads a library file from, or none when the build could not supply the file.
std::optional<std::string> bundleResourceURLString(std::string_view name, const LibraryFiles& present);

// The stylesheet, with the body font size in whole pixels (the fraction dropped). `dark` adds the dark look as a
// screen-only block; the print block always makes printed pages black on white.
std::string pageCSS(double fontSize, bool dark);
// The look of the find bar's marks in the page.
std::string findMarkRules(bool dark);
// The names as a compact JSON array that can stand inside a script element ("/" written "\/", so "</" never
// appears); "[]" for no names or names that are not UTF-8.
std::string knownFilesJSON(std::span<const std::string> names);
std::string contentSecurityPolicy(std::string_view nonce);

// The includes. Each is empty when the body does not need it or a library file it names is absent; its elements
// stand one per line, every script with the page's nonce.
std::string mathScripts(std::string_view bodyHTML, const LibraryFiles& present, std::string_view nonce);
std::string tableCopyScriptHTML(std::string_view bodyHTML, std::string_view nonce);
// Only for a body with a mermaid code block: the library costs every page that loads it about a second.
std::string mermaidScripts(std::string_view bodyHTML, const LibraryFiles& present, std::string_view nonce, bool dark);
std::string codeHighlightAssetsHTML(std::string_view bodyHTML, const LibraryFiles& present, std::string_view nonce,
                                    bool dark);

// The body with every meta refresh element disarmed the way the tagfilter extension disarms its tags (its "<"
// written "&lt;", so it shows as the text it is): no page navigates itself away, and a refresh the page refuses
// would cut its own load short and leave it blank. Both pages below do this to their body.
std::string withRefreshDisarmed(std::string_view bodyHTML);

struct PreviewPageInput {
    std::string_view bodyHTML;  // the renderer's HTML after the local-image rewrite
    double fontSize = 16;
    double extraTopInset = 0;   // room above the text while the tab bar is shown
    std::string_view knownFilesJSON = "[]";
    bool dark = false;
    std::string_view nonce;     // fresh for every load
    const LibraryFiles* libraries = nullptr;  // none: no library files
};
std::string previewPageHTML(const PreviewPageInput& input);

// The page PDF export and printing load: the same stylesheet, always light, with the math, table and code
// includes but no diagrams, no find rules and none of the preview's scripts.
std::string printPageHTML(std::string_view bodyHTML, double fontSize, std::string_view nonce,
                          const LibraryFiles& present);

// The copy-button script the preview adds to its pages once the document is ready, and the script that gives
// pages their message handlers (to follow Qt's qwebchannel.js).
std::string copyButtonsUserScript();
std::string messageBridgeUserScript();

}  // namespace ombrel::markdown
