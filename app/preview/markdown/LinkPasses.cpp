#include "app/preview/markdown/LinkPasses.h"

#include "app/preview/markdown/Protection.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <optional>

namespace ombrel::markdown {

namespace {

// A link target or path: entities decoded (cmark writes "&" as "&amp;"), percent-encoded, then "&" as
// "&amp;" for the attribute, so the link reaches the text the note spells out.
UnicodeString hrefPart(const UnicodeString& htmlText, std::string_view keptPunctuation) {
    return ampersandsEscaped(percentEncoded(decodeBasicEntities(htmlText), keptPunctuation));
}

void writeWikiLink(UnicodeString& out, const PassMatcher& m, bool interactiveLinks) {
    const UnicodeString target = trimmedWhitespace(m.group(1));
    std::optional<UnicodeString> heading, alias;
    if (m.matched(2)) heading = trimmedWhitespace(m.group(2));
    if (m.matched(3)) alias = trimmedWhitespace(m.group(3));

    UnicodeString label = target;
    if (alias) {
        label = *alias;
    } else if (heading) {
        label.append(u" > ").append(*heading);
    }
    if (!interactiveLinks) {
        out.append(u"<span class=\"wiki-link\">").append(label).append(u"</span>");
        return;
    }
    out.append(u"<a href=\"parvane://wiki/").append(hrefPart(target, kPathPunctuation));
    if (heading) out.append(u'#').append(hrefPart(*heading, kFragmentPunctuation));
    out.append(u"\" class=\"wiki-link\">").append(label).append(u"</a>");
}

}  // namespace

UnicodeString renderWikiLinks(const UnicodeString& html, bool interactiveLinks) {
    // A link stays inside one line of the HTML, so it never holds the end of a block (cmark ends every block
    // with a line feed) and a callout's quote keeps its closing tag; its target and heading hold no tag either.
    // The alias may: it is the label, and "[[Note|*bold*]]" shows it emphasised.
    static const Regex wikiLink(
        R"re(\[\[([^\]\|#\^<\r\n]+?)(?:#([^\]\|<\r\n]+?))?(?:\|([^\]\r\n]+?))?\]\])re");
    return withProtection(html, wikiLinkProtection(), [&](const UnicodeString& text) {
        // No group holds a "]", so a link starting at a "[[" can only end at the first "]" after it, and only
        // when a second "]" follows: each start is matched within that region, or skipped.
        if (text.indexOf(u"[[", 2, 0) < 0) return text;
        PassMatcher m(wikiLink, text);
        UnicodeString out = outputFor(text);
        int32_t copied = 0, from = 0, close = -1;
        for (;;) {
            const int32_t open = text.indexOf(u"[[", 2, from);
            if (open < 0) break;
            from = open + 1;
            if (close < open + 2) close = text.indexOf(u']', open + 2);
            if (close < 0) break;
            if (close + 1 >= text.length() || text.charAt(close + 1) != u']') continue;
            if (!m.lookingAtWithin(open, close + 2)) continue;
            appendRange(out, text, copied, open);
            writeWikiLink(out, m, interactiveLinks);
            copied = from = close + 2;
        }
        if (copied == 0) return text;
        appendRange(out, text, copied, text.length());
        return out;
    });
}

UnicodeString renderTags(const UnicodeString& html, bool interactiveLinks) {
    static const Regex tag(R"re((?:^|(?<=[\s>]))#([\p{L}\p{N}_\-/]*[\p{L}_\-/][\p{L}\p{N}_\-/]*))re", UREGEX_MULTILINE);
    return withProtection(html, tagProtection(), [&](const UnicodeString& text) {
        if (text.indexOf(u'#') < 0) return text;
        return replaceMatches(tag, text, [&](UnicodeString& out, const PassMatcher& m) {
            const UnicodeString name = m.group(1);
            if (interactiveLinks) {
                out.append(u"<a href=\"parvane://tag/").append(hrefPart(name, kPathPunctuation));
                out.append(u"\" class=\"md-tag\">#");
                appendEscaped(out, name);
                out.append(u"</a>");
            } else {
                out.append(u"<span class=\"md-tag\">#");
                appendEscaped(out, name);
                out.append(u"</span>");
            }
        });
    });
}

const std::unordered_map<std::string, CalloutStyle>& calloutStyles() {
    static const std::unordered_map<std::string, CalloutStyle> styles = {
        {"note", {"\u2139\uFE0F", "Note"}},
        {"tip", {"\u2600\uFE0F", "Tip"}},
        {"important", {"\u2757", "Important"}},
        {"warning", {"\u26A0\uFE0F", "Warning"}},
        {"caution", {"\u26D4", "Caution"}},
        {"abstract", {"\U0001F4CB", "Abstract"}},
        {"todo", {"\u2611\uFE0F", "Todo"}},
        {"example", {"\U0001F4DD", "Example"}},
        {"quote", {"\u275D", "Quote"}},
        {"bug", {"\U0001F41B", "Bug"}},
        {"danger", {"\u26A1", "Danger"}},
        {"failure", {"\u2717", "Failure"}},
        {"success", {"\u2713", "Success"}},
        {"question", {"?", "Question"}},
        {"info", {"\u2139\uFE0F", "Info"}},
    };
    return styles;
}

namespace {

// The type with its first character (with the marks that belong to it) in upper case.
UnicodeString capitalized(const UnicodeString& type) {
    if (type.isEmpty()) return type;
    int32_t end = type.moveIndex32(0, 1);
    while (end < type.length() && u_hasBinaryProperty(type.char32At(end), UCHAR_GRAPHEME_EXTEND))
        end = type.moveIndex32(end, 1);
    UnicodeString first(type, 0, end);
    first.toUpper(icu::Locale::getRoot());
    return first.append(type, end, type.length() - end);
}

}  // namespace

UnicodeString renderCallouts(const UnicodeString& html) {
    // The title (group 5) stops before "</p>", so a one-line callout keeps its paragraph's end to itself
    // instead of running on into the blocks after the quote.
    static const Regex callout(
        R"re(<blockquote([^>]*)>\s*<p([^>]*)>\[!([\w]+)\](-?)[ \t]*((?:(?!</p>)[^\n])*)\n?([\s\S]*?)</p>([\s\S]*?)</blockquote>)re");
    if (html.indexOf(u"[!", 2, 0) < 0) return html;
    const auto& styles = calloutStyles();
    return replaceMatches(callout, html, [&](UnicodeString& out, const PassMatcher& m) {
        UnicodeString type = m.group(3);
        type.toLower(icu::Locale::getRoot());
        const bool folded = m.end(4) > m.start(4);
        UnicodeString icon = u"\u2139\uFE0F", title;
        if (const auto style = styles.find(toUtf8(type)); style != styles.end()) {
            icon = fromUtf8(style->second.icon);
            title = fromUtf8(style->second.title);
        } else {
            title = capitalized(type);
        }
        if (const UnicodeString given = trimmedWhitespace(m.group(5)); !given.isEmpty()) title = given;

        const char16_t* element = folded ? u"details" : u"div";
        const char16_t* heading = folded ? u"summary" : u"div";
        out.append(u'<').append(element).append(u" class=\"callout callout-").append(type).append(u'"');
        m.appendGroup(out, 1);
        out.append(u"><").append(heading).append(u" class=\"callout-title\"><span class=\"callout-icon\">");
        out.append(icon).append(u"</span> <span class=\"callout-title-text\">").append(title);
        out.append(u"</span></").append(heading).append(u"><div class=\"callout-content\">");
        if (const UnicodeString first = trimmedWhitespaceAndNewlines(m.group(6)); !first.isEmpty())
            out.append(u"<p>").append(first).append(u"</p>");
        m.appendGroup(out, 7);
        out.append(u"</div></").append(element).append(u'>');
    });
}

}  // namespace ombrel::markdown
