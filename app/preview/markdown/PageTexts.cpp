/*
 * Builds whole HTML pages as strings from resource texts, a rendered body and the caller's nonce.
 * Both page builders first disarm meta refresh in the body, then write the head with its policy
 * and styles, the body, and the scripts after it. Each include helper searches that same disarmed
 * body for a marker such as "<table" and returns an empty string when it finds none. The policy
 * and the script elements must carry the same nonce, so one value is passed through the whole
 * page. Places in the resource texts are matched exactly, and a missing one ends the process.
 */
#include "app/preview/markdown/PageTexts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace ombrel::markdown {
namespace {

// The newline belongs to each marker, so removing a marker removes its whole line. A marker
// followed by anything but "\n" is not found, and withDarkRules then aborts.
constexpr std::string_view kDarkBegin = "/*{{dark}}*/\n";
constexpr std::string_view kDarkEnd = "/*{{/dark}}*/\n";

// `text` with its one `place` replaced by `value`. The places are part of our own resource files, so a missing
// one is a build fault that the page tests catch.
std::string filled(std::string_view text, std::string_view place, std::string_view value) {
    // Only the first occurrence is replaced, and the inserted value is not searched again, so a
    // value that happens to contain the place text stays as it is.
    const std::size_t at = text.find(place);
    if (at == std::string_view::npos) std::abort();
    std::string out;
    out.reserve(text.size() + value.size());
    out.append(text.substr(0, at)).append(value).append(text.substr(at + place.size()));
    return out;
}

// `text` with the dark rules between the markers kept (dark) or dropped (light); the marker lines always go.
std::string withDarkRules(std::string_view text, bool dark) {
    // One pair of markers is handled. "a\n", the begin marker, "b\n", the end marker, "c\n" gives
    // "a\nb\nc\n" when dark and "a\nc\n" when light.
    const std::size_t begin = text.find(kDarkBegin);
    const std::size_t end = text.find(kDarkEnd);
    if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) std::abort();
    std::string out(text.substr(0, begin));
    // The length leaves out the begin marker. With begin at 10, a marker of 13 characters and end
    // at 50, the rules start at 23 and are 27 characters long.
    if (dark) out.append(text.substr(begin + kDarkBegin.size(), end - begin - kDarkBegin.size()));
    out.append(text.substr(end + kDarkEnd.size()));
    return out;
}

std::string_view withoutFinalNewline(std::string_view text) {
    return text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
}

// A size in whole pixels, the fraction dropped. Sizes are finite and small in practice; anything else is held to
// a range that converts safely.
long long wholePixels(double value) {
    // NaN and the infinities become 0 here, because clamp does not tame NaN and converting it to
    // an integer is undefined.
    if (!std::isfinite(value)) return 0;
    // 16.9 gives 16, -0.5 gives 0 and 1e9 is held to 1000000.
    return static_cast<long long>(std::trunc(std::clamp(value, -1.0e6, 1.0e6)));
}

// Nothing is escaped: the text must not contain "</script", which would end the element early, and
// the nonce must not contain a double quote.
std::string scriptElement(std::string_view nonce, std::string_view text) {
    std::string out = "<script nonce=\"";
    out.append(nonce).append("\">").append(text).append("</script>");
    return out;
}

// A plain script element with a src blocks the parser until it has run, so an inline script
// written after it can rely on the library.
std::string scriptLoader(std::string_view nonce, std::string_view url) {
    std::string out = "<script nonce=\"";
    out.append(nonce).append("\" src=\"").append(url).append("\"></script>");
    return out;
}

std::string stylesheetLink(std::string_view url) {
    std::string out = "<link rel=\"stylesheet\" href=\"";
    out.append(url).append("\">");
    return out;
}

// A policy in a meta element governs only what follows it, so the pages write this before any
// style or script. The policy uses single quotes only, which lets it stand in a double-quoted
// attribute.
std::string securityPolicyMeta(std::string_view nonce) {
    return "<meta http-equiv=\"Content-Security-Policy\" content=\"" + contentSecurityPolicy(nonce) + "\">\n";
}

// Stands in for a null library pointer. It has static lifetime, so previewPageHTML can bind a
// reference to it.
const LibraryFiles kNoLibraries;

// The characters HTML counts as white space. Unlike std::isspace this leaves out the vertical tab
// and does not depend on the locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Only `text` is folded, so `lower` must already be in lower case. The cast to unsigned char is
// needed because tolower is undefined for the negative values that non-ASCII bytes may have as
// char.
bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (char(std::tolower(static_cast<unsigned char>(text[i]))) != lower[i]) return false;
    return true;
}

// The end of the tag that starts at `open` (just past its ">", quoted values skipped), or npos.
std::size_t tagEnd(std::string_view html, std::size_t open) {
    // Holds the quote character that opened the current value, or 0 outside one. A ">" inside a
    // value does not end the tag: for <meta content="a>b"> at offset 0 the result is 20, not 17.
    char quote = 0;
    for (std::size_t i = open + 1; i < html.size(); ++i) {
        const char c = html[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// Whether the attributes of a meta tag (the text after "<meta") hold http-equiv="refresh", as a browser reads them.
bool namesRefresh(std::string_view attributes) {
    std::size_t i = 0;
    // A slash separates attributes just as white space does, so "<meta/http-equiv=refresh>" is
    // read like the form with a space.
    const auto skipSpace = [&] {
        while (i < attributes.size() && (isSpace(attributes[i]) || attributes[i] == '/')) ++i;
    };
    while (true) {
        skipSpace();
        if (i >= attributes.size() || attributes[i] == '>') return false;
        const std::size_t nameStart = i;
        while (i < attributes.size() && !isSpace(attributes[i]) && attributes[i] != '=' && attributes[i] != '>' &&
               attributes[i] != '/')
            ++i;
        const std::string_view name = attributes.substr(nameStart, i - nameStart);
        while (i < attributes.size() && isSpace(attributes[i])) ++i;
        // Stays empty for an attribute without "=", and the next turn goes on with the following
        // name.
        std::string_view value;
        if (i < attributes.size() && attributes[i] == '=') {
            ++i;
            while (i < attributes.size() && isSpace(attributes[i])) ++i;
            if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
                const char quote = attributes[i++];
                const std::size_t end = attributes.find(quote, i);
                value = attributes.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
                i = end == std::string_view::npos ? attributes.size() : end + 1;
            } else {
                // A slash ends a name but not an unquoted value, so http-equiv=refresh/ has the
                // value "refresh/" and does not match.
                const std::size_t valueStart = i;
                while (i < attributes.size() && !isSpace(attributes[i]) && attributes[i] != '>') ++i;
                value = attributes.substr(valueStart, i - valueStart);
            }
        }
        if (name.empty()) {
            ++i;  // a stray "=": no attribute
            continue;
        }
        // Case and surrounding white space do not matter: http-equiv=" Refresh " counts. An
        // http-equiv with another value does not stop the search.
        if (equalsIgnoringCase(name, "http-equiv")) {
            while (!value.empty() && isSpace(value.front())) value.remove_prefix(1);
            while (!value.empty() && isSpace(value.back())) value.remove_suffix(1);
            if (equalsIgnoringCase(value, "refresh")) return true;
        }
    }
}

}  // namespace

// `from` is where the search goes on and `copied` is where the input not yet written to `out`
// begins. For "a<meta http-equiv=refresh>b" the tag opens at 1, so "a" and "&lt;" are written,
// `copied` becomes 2, and the rest follows unchanged after the loop.
std::string withRefreshDisarmed(std::string_view bodyHTML) {
    std::string out;
    std::size_t copied = 0, from = 0;
    while (true) {
        const std::size_t open = bodyHTML.find('<', from);
        // A meta tag needs at least one character after its name. When fewer than that remain, no
        // later "<" can start one either, and the check also keeps the read at open + 5 in range.
        if (open == std::string_view::npos || open + 5 >= bodyHTML.size()) break;
        from = open + 1;
        // The character after the name must end it, which keeps an element such as <metadata> out.
        if (!equalsIgnoringCase(bodyHTML.substr(open + 1, 4), "meta") ||
            !(isSpace(bodyHTML[open + 5]) || bodyHTML[open + 5] == '/' || bodyHTML[open + 5] == '>'))
            continue;
        const std::size_t end = tagEnd(bodyHTML, open);
        if (end == std::string_view::npos) break;
        from = end;
        if (!namesRefresh(bodyHTML.substr(open + 5, end - open - 5))) continue;
        // Each disarmed tag grows the text by three characters, so the spare 16 cover five of them
        // before the string must grow again.
        if (out.empty()) out.reserve(bodyHTML.size() + 16);
        out.append(bodyHTML.substr(copied, open - copied)).append("&lt;");
        copied = open + 1;
    }
    // After a change `copied` is at least 1, so 0 means there was nothing to disarm.
    if (copied == 0) return std::string(bodyHTML);
    out.append(bodyHTML.substr(copied));
    return out;
}

// The name goes into the URL without encoding, so it must be made of characters that can stand
// there as they are.
std::optional<std::string> bundleResourceURLString(std::string_view name, const LibraryFiles& present) {
    if (!present.contains(name)) return std::nullopt;
    return "parvane-page://app/lib/" + std::string(name);
}

std::string pageCSS(double fontSize, bool dark) {
    const std::string size = std::to_string(wholePixels(fontSize)) + "px";
    // The place includes the stylesheet's own default of 16px, so a size of 17.8 turns it into
    // "17px". The final newline is dropped before the dark markers are looked for, so the dark
    // block must not be the last thing in the stylesheet: its end marker would lose its newline
    // and abort.
    return withDarkRules(filled(withoutFinalNewline(web::pageCss), "/*{{font-size}}*/16px", size), dark);
}

std::string findMarkRules(bool dark) {
    // The final newline stays here, so a dark block that closes the text still has a complete end
    // marker.
    return withDarkRules(web::findMarksCss, dark);
}

std::string knownFilesJSON(std::span<const std::string> names) {
    if (names.empty()) return "[]";
    std::string dump;
    try {
        // dump throws on a string that is not valid UTF-8, so one such name empties the whole list
        // rather than just dropping out of it.
        dump = nlohmann::json(std::vector<std::string>(names.begin(), names.end())).dump();
    } catch (const nlohmann::json::exception&) {
        return "[]";
    }
    // Inside a script element "</" would end it and "<!--" would change how the parser finds its end: "/" is
    // written "\/" and "<" as "\u003c", both the same string to JSON.
    std::string out;
    out.reserve(dump.size() + dump.size() / 8);
    // In an array of strings "/" and "<" can occur only inside the strings, so replacing them
    // everywhere keeps the JSON valid: ["a/b"] becomes ["a\/b"].
    for (char c : dump) {
        if (c == '/') out += "\\/";
        else if (c == '<') out += "\\u003c";
        else out += c;
    }
    return out;
}

// base-uri and form-action do not fall back to default-src, so they need their own entries. Inline
// styles must be allowed because the pages carry a style element and the preview may put a style
// attribute on its body. Images may also come from the web over http and https.
std::string contentSecurityPolicy(std::string_view nonce) {
    std::string policy = "default-src 'none'; script-src 'nonce-";
    policy.append(nonce).append(
        "'; style-src 'unsafe-inline' parvane-page:; img-src parvane-file: parvane-page: data: https: http:; "
        "font-src parvane-page: data:; connect-src 'none'; object-src 'none'; base-uri 'none'; "
        "form-action 'none'; frame-src 'none'; media-src 'none'");
    return policy;
}

// The search is plain text, so a note that merely mentions "math-inline" loads the library too.
std::string mathScripts(std::string_view bodyHTML, const LibraryFiles& present, std::string_view nonce) {
    if (bodyHTML.find("math-inline") == std::string_view::npos && bodyHTML.find("math-block") == std::string_view::npos)
        return "";
    const auto css = bundleResourceURLString("katex.min.css", present);
    const auto js = bundleResourceURLString("katex.min.js", present);
    // Both files are required: with only one of them the page gets neither, and the formulas stay
    // as the renderer wrote them.
    if (!css || !js) return "";
    return stylesheetLink(*css) + "\n" + scriptLoader(nonce, *js) + "\n" + scriptElement(nonce, web::mathRenderJs);
}

// The two scripts share one element and are joined without a separator, with the icons first, so
// the first text must end in a way that lets the second begin.
std::string tableCopyScriptHTML(std::string_view bodyHTML, std::string_view nonce) {
    if (bodyHTML.find("<table") == std::string_view::npos) return "";
    return scriptElement(nonce, std::string(web::iconsJs) + std::string(web::tableJs));
}

std::string mermaidScripts(std::string_view bodyHTML, const LibraryFiles& present, std::string_view nonce, bool dark) {
    if (bodyHTML.find("language-mermaid") == std::string_view::npos) return "";
    const auto js = bundleResourceURLString("mermaid.min.js", present);
    if (!js) return "";
    // The place includes the default "false", so the start script receives a literal true or
    // false. It follows the library it starts.
    return scriptLoader(nonce, *js) + "\n" +
           scriptElement(nonce, filled(web::mermaidStartJs, "/*{{dark-flag}}*/false", dark ? "true" : "false"));
}

std::string codeHighlightAssetsHTML(std::string_view bodyHTML, const LibraryFiles& present, std::string_view nonce,
                                    bool dark) {
    // A class of "language-mermaid" matches here as well, so a note whose only code is a diagram
    // also loads the highlighter.
    if (bodyHTML.find("class=\"language-") == std::string_view::npos) return "";
    // Only the theme that is asked for has to be present; the other one is not looked at.
    const auto css = bundleResourceURLString(dark ? "highlight-theme-dark.css" : "highlight-theme.css", present);
    const auto js = bundleResourceURLString("highlight.min.js", present);
    if (!css || !js) return "";
    return stylesheetLink(*css) + "\n" + scriptLoader(nonce, *js) + "\n" + scriptElement(nonce, web::codeLinesJs);
}

std::string previewPageHTML(const PreviewPageInput& input) {
    const LibraryFiles& present = input.libraries ? *input.libraries : kNoLibraries;
    const std::string disarmed = withRefreshDisarmed(input.bodyHTML);
    // A view into `disarmed`, which must live until the page is complete. The include checks below
    // read this text, not the input.
    const std::string_view body = disarmed;
    std::string page;
    // The extra room is an estimate for styles and scripts; a longer page only makes the string
    // grow.
    page.reserve(body.size() + 64 * 1024);
    page.append("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n");
    page.append(securityPolicyMeta(input.nonce));
    page.append("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<style>");
    page.append(pageCSS(input.fontSize, input.dark)).append("\n").append(findMarkRules(input.dark));
    page.append("</style>\n</head>\n<body");
    // Zero or a negative inset writes no attribute. 24.9 gives "24px".
    if (input.extraTopInset > 0)
        page.append(" style=\"padding-top: ").append(std::to_string(wholePixels(input.extraTopInset))).append("px\"");
    page.append(">").append(body);
    page.append("</body>\n");
    // The JSON is pasted in as script source, so it must come from knownFilesJSON or be escaped
    // the same way. The script stands after the body, so the note's elements exist when it runs,
    // and before the library includes.
    page.append(scriptElement(input.nonce, filled(web::previewPageJs, "/*{{known-files}}*/[]", input.knownFilesJSON)));
    page.append("\n");
    // An include that is not needed still leaves its line break, which does no harm between
    // elements.
    page.append(mathScripts(body, present, input.nonce)).append("\n");
    page.append(tableCopyScriptHTML(body, input.nonce)).append("\n");
    page.append(mermaidScripts(body, present, input.nonce, input.dark)).append("\n");
    page.append(codeHighlightAssetsHTML(body, present, input.nonce, input.dark)).append("\n</html>");
    return page;
}

std::string printPageHTML(std::string_view original, double fontSize, std::string_view nonce,
                          const LibraryFiles& present) {
    const std::string disarmed = withRefreshDisarmed(original);
    const std::string_view bodyHTML = disarmed;
    std::string page;
    page.reserve(bodyHTML.size() + 48 * 1024);
    page.append("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n");
    page.append(securityPolicyMeta(nonce));
    // Passing false drops the dark rules, and the highlighter below likewise gets its light theme,
    // so a print does not depend on the app's current look.
    page.append("<style>").append(pageCSS(fontSize, false)).append("</style>\n</head>\n<body>");
    page.append(bodyHTML).append("</body>\n");
    page.append(mathScripts(bodyHTML, present, nonce)).append("\n");
    page.append(tableCopyScriptHTML(bodyHTML, nonce)).append("\n");
    page.append(codeHighlightAssetsHTML(bodyHTML, present, nonce, false)).append("\n</html>");
    return page;
}

// Bare script text with no element or nonce around it, unlike the includes above. The icons come
// first so that they have run before the button code.
std::string copyButtonsUserScript() {
    return std::string(web::iconsJs) + std::string(web::copyButtonsJs);
}

std::string messageBridgeUserScript() {
    return std::string(web::messageBridgeJs);
}

}  // namespace ombrel::markdown
