/*
 * Works on rendered HTML as one string: gives headings unique ids, puts a nested list of links
 * where a contents mark stands, moves captions into their tables and strips the marks.
 * finishNoteHTML drives the steps and skips those whose trigger, "[TOC]" or a 0xFF byte, does not
 * occur. The contents step reads the HTML into Heading records, derives one anchor per record,
 * then rebuilds the string from the recorded offsets. Headings and anchors are parallel lists, so
 * the ids in the tags and the links in the list agree. Marks go last, because the other steps find
 * their places by them.
 */
#include "app/preview/markdown/StructurePasses.h"

#include "app/preview/markdown/HtmlScanner.h"
#include "app/preview/markdown/NoteSyntax.h"
#include "app/preview/markdown/PassSupport.h"

#include <unicode/locid.h>

#include <array>
#include <optional>
#include <vector>

namespace ombrel::markdown {

namespace {

// The value of the attribute named "id" among `attributes` (as they stand in a start tag after its name).
std::optional<std::string_view> idValue(std::string_view attributes, std::string& tag) {
    // Wrapping the list in a made-up start tag lets the scanner read it. The result is a view into
    // `tag`, so the caller owns that string and must keep it unchanged while using the value.
    tag = "<h " + std::string(attributes) + ">";
    HtmlScanner scanner(tag);
    HtmlToken token;
    std::optional<std::string_view> value;
    if (!scanner.next(token) || token.kind != HtmlToken::Kind::StartTag) return value;
    HtmlScanner::forEachAttribute(tag, token, [&](const HtmlAttribute& attribute) {
        // The first id wins: `id="a" id="b"` gives "a".
        if (!value && sameName(attribute.name, "id")) value = attribute.value;
    });
    return value;
}

void appendAttributeValue(std::string& out, std::string_view value) {
    for (char c : value) {
        // Values are written between double quotes, so only that character could end them early.
        // "&" passes unchanged, so a reference such as "&amp;" in an existing id is not escaped
        // twice.
        if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
}

// Offsets count bytes in the string given to headings() and hold only while that string is
// unchanged.
struct Heading {
    std::size_t start = 0;            // "<"
    std::size_t attributesStart = 0;  // after the name
    std::size_t tagEnd = 0;           // after the start tag's ">"
    int32_t level = 0;
    std::string text;  // the text between the tags, character references as written
};

// Every h1 to h6 element, start tag to the first closing tag of the same name, in document order; a heading
// inside another's text is part of that text.
std::vector<Heading> headings(std::string_view html) {
    std::vector<Heading> found;
    // Indexed by level, 1 to 6. When no closer follows one start tag, none follows a later one of
    // that level either, so a single failed search per level is enough.
    std::array<bool, 7> unclosed{};
    HtmlScanner scanner(html);
    HtmlToken token;
    // Points into `found`. A heading is added only while this is null, so growth of the vector
    // cannot leave it dangling.
    Heading* open = nullptr;
    while (scanner.next(token)) {
        const bool headingTag =
            token.name.size() == 2 && token.name[0] == 'h' && token.name[1] >= '1' && token.name[1] <= '6';
        if (open) {
            if (token.kind == HtmlToken::Kind::Text) {
                // Only text tokens are gathered: `<h2>A <em>b</em></h2>` gives "A b".
                open->text.append(html.substr(token.start, token.end - token.start));
            } else if (token.kind == HtmlToken::Kind::EndTag && headingTag &&
                       token.name[1] - '0' == open->level) {
                open = nullptr;
            }
            continue;
        }
        if (token.kind != HtmlToken::Kind::StartTag || !headingTag || unclosed[token.name[1] - '0']) continue;
        const std::string closer = "</" + std::string(token.name) + ">";
        if (html.find(closer, token.end) == std::string_view::npos) {
            unclosed[token.name[1] - '0'] = true;
            continue;
        }
        // The 3 covers "<h" and the digit. For `<h2 id="x">` at offset 0, attributesStart is 3 and
        // tagEnd is 11, so the attributes are bytes 3 to 9, without the ">".
        found.push_back({token.start, token.start + 3, token.end, token.name[1] - '0', {}});
        open = &found.back();
    }
    // The plain search can find a closer that the scanner does not report as an end tag. The
    // heading then stays open to the end and is dropped; it is the last one, as nothing is added
    // while one is open.
    if (open) found.pop_back();
    return found;
}

// A list whose deeper entries open inside the item before them, every list and item closed; a jump of several
// levels opens an item for each level skipped.
std::string tableOfContents(const std::vector<Heading>& found, const std::vector<std::string>& anchors) {
    int32_t top = 6;
    for (const Heading& h : found) top = std::min(top, h.level);
    std::string nav = "<nav class=\"toc\"><ul>";
    int32_t current = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        // Depth counts from the shallowest level present, and the previous item is still open
        // here. Levels 2, 4, 2 give depths 0, 2, 0: the second heading opens "<ul><li><ul>" inside
        // the first item, and the third closes its predecessor with "</li>" and two "</ul></li>".
        const int32_t depth = found[i].level - top;
        if (i == 0) {
            for (int32_t k = 0; k < depth; ++k) nav += "<li><ul>";
        } else if (depth > current) {
            nav += "<ul>";
            for (int32_t k = current + 1; k < depth; ++k) nav += "<li><ul>";
        } else {
            nav += "</li>";
            for (int32_t k = depth; k < current; ++k) nav += "</ul></li>";
        }
        nav += "<li><a href=\"#";
        appendAttributeValue(nav, anchors[i]);
        nav += "\">" + found[i].text + "</a>";
        current = depth;
    }
    // Closes the item the last heading left open, so `found` must not be empty;
    // renderTableOfContents returns before this when it is.
    nav += "</li>";
    for (int32_t k = 0; k < current; ++k) nav += "</ul></li>";
    return nav + "</ul></nav>";
}

// `html` with every stretch from `open` to `close` handed to replace(out, inner), which appends what stands
// there.
template <class Replace>
std::string replaceMarked(const std::string& html, std::string_view open, std::string_view close,
                          Replace&& replace) {
    std::size_t start = html.find(open);
    if (start == std::string::npos) return html;
    std::string out;
    out.reserve(html.size() + html.size() / 8);
    std::size_t copied = 0;
    while (start != std::string::npos) {
        const std::size_t end = html.find(close, start + open.size());
        // An opener without a closer ends the loop, and the copy below takes over the rest as it
        // stands, opener included.
        if (end == std::string::npos) break;
        out.append(html, copied, start - copied);
        // The callback returns where copying resumes, which may lie past the closing mark if it
        // has already written what follows.
        copied = replace(out, std::string_view(html).substr(start + open.size(), end - start - open.size()),
                         end + close.size());
        start = html.find(open, copied);
    }
    out.append(html, copied);
    return out;
}

// Each caption goes right after the opening tag of the table that follows it.
std::string placeCaptions(const std::string& html) {
    return replaceMarked(
        html, kCaptionStart, kCaptionEnd, [&](std::string& out, std::string_view caption, std::size_t after) {
            if (after < html.size() && html[after] == '\n') ++after;
            const std::size_t tagEnd =
                html.compare(after, 6, "<table") == 0 ? html.find('>', after) : std::string::npos;
            // With no table directly after the caption, nothing is written, so the caption and its
            // marks drop out.
            if (tagEnd == std::string::npos) return after;
            out.append(html, after, tagEnd + 1 - after);
            out.append("<caption>").append(caption).append("</caption>");
            return tagEnd + 1;
        });
}

std::string withoutMarks(const std::string& html) {
    std::string out;
    out.reserve(html.size());
    for (std::size_t i = 0; i < html.size(); ++i) {
        // 0xFF never occurs in valid UTF-8, so this byte cannot belong to the note's text.
        if (html[i] != '\xFF') {
            out += html[i];
        } else if (html.compare(i, 3, std::string(kJoinNextLine) + "\n") == 0) {
            // Together with the loop's own step this passes three bytes, the mark and the line
            // break, which joins the next line to this one.
            i += 2;
        } else {
            ++i;  // a mark is 0xFF and one ASCII letter
        }
    }
    return out;
}

}  // namespace

std::string headingSlug(std::string_view text, std::string_view attributes) {
    static const Regex punctuation(R"re([^\w\s-])re");
    static const Regex spaces(R"re(\s+)re");
    std::string tag;
    if (const auto id = idValue(attributes, tag); id && !id->empty()) return std::string(*id);
    UnicodeString slug = fromUtf8(text);
    // The root locale keeps anchors independent of the user's language; Turkish rules would turn
    // "I" into a dotless letter.
    slug.toLower(icu::Locale::getRoot());
    try {
        // Punctuation goes before white space is joined: "a / b" becomes "a  b" and then "a-b",
        // while the other order would give "a--b". Hyphens already in the text are kept, even
        // several in a row.
        slug = replaceMatches(punctuation, slug, [](UnicodeString&, const PassMatcher&) {});
        slug = replaceMatches(spaces, slug, [](UnicodeString& out, const PassMatcher&) { out.append(u'-'); });
    } catch (const PassFailed&) {
        return "section";
    }
    int32_t start = 0, end = slug.length();
    while (start < end && slug.charAt(start) == u'-') ++start;
    while (end > start && slug.charAt(end - 1) == u'-') --end;
    if (start == end) return "section";
    return toUtf8(UnicodeString(slug, start, end - start));
}

std::string uniqueSlug(const std::string& base, std::map<std::string, int32_t>& counts) {
    // The count before this use; a new base starts at 0, so the first heading keeps the plain
    // slug.
    const int32_t n = counts[base]++;
    if (n == 0) return base;
    return base + "-" + std::to_string(n);
}

std::string setHeadingID(std::string_view attributes, std::string_view anchor) {
    std::string id = " id=\"";
    appendAttributeValue(id, anchor);
    id += '"';
    const std::string tag = "<h " + std::string(attributes) + ">";
    HtmlScanner scanner(tag);
    HtmlToken token;
    if (!scanner.next(token) || token.kind != HtmlToken::Kind::StartTag) return std::string(attributes) + id;
    // Each id attribute, with the white space before it, gives way to the new one.
    std::string out;
    // Skips the made-up "<h ", just as the last copy below leaves out the closing ">".
    std::size_t copied = 3;
    bool replaced = false;
    HtmlScanner::forEachAttribute(tag, token, [&](const HtmlAttribute& attribute) {
        if (!sameName(attribute.name, "id")) return;
        std::size_t start = static_cast<std::size_t>(attribute.name.data() - tag.data());
        // Stopping at `copied` keeps the start from moving back into text already written.
        while (start > copied && (tag[start - 1] == ' ' || tag[start - 1] == '\t' || tag[start - 1] == '\n' ||
                                  tag[start - 1] == '\r' || tag[start - 1] == '\f'))
            --start;
        std::size_t end =
            static_cast<std::size_t>(attribute.name.data() - tag.data()) + attribute.name.size();
        // valueEnd stands before a closing quote, so a quoted value needs one byte more.
        if (attribute.hasValue) end = attribute.valueEnd + (attribute.quote ? 1 : 0);
        out.append(tag, copied, start - copied).append(id);
        copied = end;
        replaced = true;
    });
    if (!replaced) return std::string(attributes) + id;
    out.append(tag, copied, tag.size() - 1 - copied);
    return out;
}

std::string renderTableOfContents(std::string html) {
    if (html.find("[TOC]") == std::string::npos) return html;
    const std::vector<Heading> found = headings(html);
    if (found.empty()) return html;

    std::vector<std::string> anchors;
    std::map<std::string, int32_t> counts;
    for (const Heading& h : found) {
        const std::string_view attributes(html.data() + h.attributesStart, h.tagEnd - 1 - h.attributesStart);
        anchors.push_back(uniqueSlug(headingSlug(h.text, attributes), counts));
    }

    std::string withIDs;
    withIDs.reserve(html.size() + found.size() * 16);
    std::size_t copied = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Heading& h = found[i];
        // Copies up to and including "<h2"; the attributes and ">" are then written anew, so
        // `<h2>Intro</h2>` becomes `<h2 id="intro">Intro</h2>`.
        withIDs.append(html, copied, h.attributesStart - copied);
        const std::string_view attributes(html.data() + h.attributesStart, h.tagEnd - 1 - h.attributesStart);
        withIDs.append(setHeadingID(attributes, anchors[i])).append(">");
        copied = h.tagEnd;
    }
    withIDs.append(html, copied);

    const std::string nav = tableOfContents(found, anchors);
    // Searches the rebuilt string, not `html`, so the new ids are kept. Every marked place gets
    // the same list.
    return replaceMarked(withIDs, kTocStart, kTocEnd,
                         [&](std::string& out, std::string_view, std::size_t after) {
                             out.append(nav);
                             return after;
                         });
}

std::string finishNoteHTML(std::string html) {
    if (html.find("[TOC]") != std::string::npos) html = renderTableOfContents(std::move(html));
    if (html.find('\xFF') == std::string::npos) return html;
    return withoutMarks(placeCaptions(html));
}

}  // namespace ombrel::markdown
