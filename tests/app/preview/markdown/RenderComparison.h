// The renderer's HTML set beside cmark-gfm's own HTML of the same Markdown: what the note syntax may add (its own
// elements, heading ids, link schemes) and what it must never do (write into an attribute value or a comment, or
// change code). Shared by the renderer's tests and render-bench.
#pragma once

#include "app/preview/markdown/HtmlScanner.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel::test {

namespace render_comparison {

using markdown::HtmlScanner;
using markdown::HtmlToken;

struct Parts {
    std::map<std::pair<std::string, std::string>, int> attributes;  // (name, value) -> how often
    std::vector<std::string> comments;
    std::vector<std::string> code;  // the HTML inside each "code" and "pre" element, in document order
};

inline Parts partsOf(std::string_view html) {
    Parts parts;
    HtmlScanner scanner(html);
    HtmlToken token;
    std::vector<std::pair<std::string, std::size_t>> openCode;
    while (scanner.next(token)) {
        if (token.kind == HtmlToken::Kind::Comment) {
            parts.comments.emplace_back(html.substr(token.start, token.end - token.start));
        } else if (token.kind == HtmlToken::Kind::StartTag) {
            HtmlScanner::forEachAttribute(html, token, [&](const markdown::HtmlAttribute& a) {
                ++parts.attributes[{std::string(a.name), std::string(a.value)}];
            });
            if (markdown::sameName(token.name, "code") || markdown::sameName(token.name, "pre"))
                openCode.emplace_back(std::string(token.name), token.end);
        } else if (token.kind == HtmlToken::Kind::EndTag && !openCode.empty() &&
                   markdown::sameName(token.name, openCode.back().first)) {
            parts.code.emplace_back(html.substr(openCode.back().second, token.start - openCode.back().second));
            openCode.pop_back();
        }
    }
    return parts;
}

// Attribute values the renderer writes itself.
inline bool madeByTheRenderer(const std::string& name, const std::string& value) {
    if (value.find('<') != std::string::npos || value.find('>') != std::string::npos) return false;
    if (name == "id" || name == "data-sourcepos") return true;
    if (name == "href") return value.starts_with("parvane://wiki/") || value.starts_with("parvane://tag/") ||
                               value.starts_with("#");
    if (name == "class") {
        for (std::string_view known : {"wiki-link", "md-tag", "math-inline", "math-block", "callout-title",
                                       "callout-icon", "callout-title-text", "callout-content", "code-filename", "toc",
                                       "frontmatter", "frontmatter-row", "frontmatter-anchor"})
            if (value == known) return true;
        return value.starts_with("callout callout-");
    }
    return false;
}

inline bool isSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    std::size_t at = 0;
    for (const std::string& item : whole)
        if (at < part.size() && part[at] == item) ++at;
    return at == part.size();
}

}  // namespace render_comparison

// What the note syntax did wrong in `ours`, against cmark-gfm's `plain` HTML of the same Markdown, one line each:
// an attribute value that cmark-gfm does not write and the renderer would not write either (the note syntax wrote
// into it: an element, a mark, an emoji), comments that differ, and code whose content changed. Code may go
// missing (math takes its TeX as written, code spans included) but never change.
inline std::vector<std::string> splicedMarkup(std::string_view ours, std::string_view plain) {
    using namespace render_comparison;
    const Parts mine = partsOf(ours), theirs = partsOf(plain);
    std::vector<std::string> problems;
    for (const auto& [attribute, count] : mine.attributes) {
        const auto found = theirs.attributes.find(attribute);
        const int known = found == theirs.attributes.end() ? 0 : found->second;
        if (count > known && !madeByTheRenderer(attribute.first, attribute.second))
            problems.push_back("attribute " + attribute.first + "=\"" + attribute.second + "\" is not cmark-gfm's");
    }
    if (mine.comments != theirs.comments) problems.push_back("the comments differ from cmark-gfm's");
    if (!isSubsequence(mine.code, theirs.code)) problems.push_back("code differs from cmark-gfm's");
    return problems;
}

// The first place where an element of `html` closes out of order or stays open, or "" when every element the HTML
// opens (void elements aside) is closed in order, as a page's DOM takes it without repair.
inline std::string misnesting(std::string_view html) {
    using namespace render_comparison;
    static constexpr std::string_view kVoid[] = {"area", "base", "br", "col", "embed", "hr", "img", "input",
                                                 "link", "meta", "source", "track", "wbr"};
    std::vector<std::string> open;
    HtmlScanner scanner(html);
    HtmlToken token;
    while (scanner.next(token)) {
        std::string name;
        for (char c : token.name) name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        bool isVoid = false;
        for (std::string_view v : kVoid) isVoid = isVoid || name == v;
        if (token.kind == HtmlToken::Kind::StartTag && !isVoid && !token.selfClosing) {
            open.push_back(name);
        } else if (token.kind == HtmlToken::Kind::EndTag && !isVoid) {
            if (open.empty() || open.back() != name)
                return "</" + name + "> at " + std::to_string(token.start) + " closes " +
                       (open.empty() ? std::string("nothing") : "<" + open.back() + ">");
            open.pop_back();
        }
    }
    return open.empty() ? "" : "<" + open.back() + "> is never closed";
}

}  // namespace ombrel::test
