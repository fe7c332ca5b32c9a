// The renderer's HTML set beside cmark-gfm's own HTML of the same Markdown: what the note syntax must never do
// (write into an attribute value or a comment, change code, leave an element open). Shared by the renderer's tests
// and render-bench.
#pragma once

#include "app/preview/markdown/EmojiShortcodes.h"
#include "app/preview/markdown/HtmlScanner.h"

#include <map>
#include <set>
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

inline bool isSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    std::size_t at = 0;
    for (const std::string& item : whole)
        if (at < part.size() && part[at] == item) ++at;
    return at == part.size();
}

// Whether an attribute value holds what the note syntax writes: an element (a "<" before a letter, "/", "!" or
// "?"), one of the renderer's marks (0xFF), or an emoji of the shortcode table.
inline bool holdsMarkup(const std::string& value) {
    for (std::size_t lt = value.find('<'); lt != std::string::npos; lt = value.find('<', lt + 1)) {
        const char next = lt + 1 < value.size() ? value[lt + 1] : 0;
        if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '/' || next == '!' || next == '?')
            return true;
    }
    if (value.find('\xFF') != std::string::npos) return true;
    for (const auto& [name, emoji] : markdown::emojiShortcodes())
        if (value.find(emoji) != std::string::npos) return true;
    return false;
}

}  // namespace render_comparison

// What the note syntax spliced into `ours`, against cmark-gfm's `plain` HTML of the same Markdown, one line each:
// an attribute value holding an element, a mark or an emoji that no attribute value of cmark-gfm's holds; a
// comment cmark-gfm does not write; code whose content changed. The note syntax may add elements and attributes
// of its own, and what it reads first may keep a later construct from starting (math is read like a code span, so
// a comment or code span that would begin inside it does not), but it never writes into an attribute value, a
// comment or code.
inline std::vector<std::string> splicedMarkup(std::string_view ours, std::string_view plain) {
    using namespace render_comparison;
    const Parts mine = partsOf(ours), theirs = partsOf(plain);
    std::set<std::string> theirValues;
    for (const auto& [attribute, count] : theirs.attributes) theirValues.insert(attribute.second);
    std::vector<std::string> problems;
    for (const auto& [attribute, count] : mine.attributes) {
        if (!theirValues.contains(attribute.second) && holdsMarkup(attribute.second))
            problems.push_back("attribute " + attribute.first + "=\"" + attribute.second + "\" holds markup");
    }
    std::multiset<std::string> theirComments(theirs.comments.begin(), theirs.comments.end());
    for (const std::string& comment : mine.comments) {
        const auto found = theirComments.find(comment);
        if (found == theirComments.end()) {
            problems.push_back("comment " + comment + " is not cmark-gfm's");
        } else {
            theirComments.erase(found);
        }
    }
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
