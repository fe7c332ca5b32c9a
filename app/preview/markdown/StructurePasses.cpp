#include "app/preview/markdown/StructurePasses.h"

#include <unicode/locid.h>

#include <array>
#include <charconv>
#include <optional>
#include <vector>

namespace ombrel::markdown {

ExtractedTitles extractCodeFenceTitles(std::string_view body) {
    static const Regex titled(R"re(^(`{3,})(\w+)\s+title="([^"]+)"\s*$)re");
    ExtractedTitles result;
    std::unique_ptr<PassMatcher> m;
    std::size_t copied = 0, lineStart = 0;
    for (int64_t lineNumber = 1; lineStart <= body.size(); ++lineNumber) {
        std::size_t lineEnd = body.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = body.size();
        const std::string_view line = body.substr(lineStart, lineEnd - lineStart);
        if (line.starts_with("```") && line.find("title=\"") != std::string_view::npos) {
            const UnicodeString text = fromUtf8(line);
            if (!m) m = std::make_unique<PassMatcher>(titled, text);
            m->reset(text);
            if (m->lookingAt(0)) {
                result.titles[lineNumber] = toUtf8(m->group(3));
                result.body.append(body.substr(copied, lineStart - copied));
                result.body.append(toUtf8(m->group(1))).append(toUtf8(m->group(2)));
                result.body.append(toUtf8(UnicodeString(text, m->end())));
                copied = lineEnd;
            }
        }
        lineStart = lineEnd + 1;
    }
    if (result.titles.empty()) {
        result.body = std::string(body);
    } else {
        result.body.append(body.substr(copied));
    }
    return result;
}

namespace {

// The ASCII decimal number of `digits`, or none when it holds anything else or does not fit.
std::optional<int64_t> decimal(const UnicodeString& digits) {
    const std::string text = toUtf8(digits);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

UnicodeString insertCodeFilenames(const UnicodeString& html, const CodeFenceTitles& titles) {
    static const Regex codeBlock(R"re(<pre data-sourcepos="(\d+):\d+-\d+:\d+")re");
    if (titles.empty()) return html;
    PassMatcher m(codeBlock, html);
    UnicodeString out = outputFor(html);
    int32_t copied = 0;
    bool inserted = false;
    while (m.find()) {
        const auto line = decimal(m.group(1));
        const auto title = line ? titles.find(*line) : titles.end();
        if (title == titles.end()) continue;
        appendRange(out, html, copied, m.start());
        out.append(u"<div class=\"code-filename\">");
        appendEscaped(out, fromUtf8(title->second));
        out.append(u"</div>");
        copied = m.start();
        inserted = true;
    }
    if (!inserted) return html;
    appendRange(out, html, copied, html.length());
    return out;
}

UnicodeString headingSlug(const UnicodeString& text, const UnicodeString& attributes) {
    static const Regex idAttribute(R"re(id=(["'])(.*?)\1)re");
    static const Regex punctuation(R"re([^\w\s-])re");
    static const Regex spaces(R"re(\s+)re");
    PassMatcher id(idAttribute, attributes);
    if (id.find() && id.end(2) > id.start(2)) return id.group(2);

    UnicodeString slug(text);
    slug.toLower(icu::Locale::getRoot());
    slug = replaceMatches(punctuation, slug, [](UnicodeString&, const PassMatcher&) {});
    slug = replaceMatches(spaces, slug, [](UnicodeString& out, const PassMatcher&) { out.append(u'-'); });
    int32_t start = 0, end = slug.length();
    while (start < end && slug.charAt(start) == u'-') ++start;
    while (end > start && slug.charAt(end - 1) == u'-') --end;
    if (start == end) return u"section";
    return UnicodeString(slug, start, end - start);
}

UnicodeString uniqueSlug(const UnicodeString& base, std::map<UnicodeString, int32_t>& counts) {
    const int32_t n = counts[base]++;
    if (n == 0) return base;
    return UnicodeString(base).append(u'-').append(UnicodeString::fromUTF8(std::to_string(n)));
}

UnicodeString setHeadingID(const UnicodeString& attributes, const UnicodeString& anchor) {
    static const Regex idAttribute(R"re((\s*)id=(["']).*?\2)re");
    const UnicodeString id = UnicodeString(u" id=\"").append(anchor).append(u'"');
    PassMatcher m(idAttribute, attributes);
    if (!m.find()) return UnicodeString(attributes).append(id);
    return replaceMatches(idAttribute, attributes, [&](UnicodeString& out, const PassMatcher&) { out.append(id); });
}

namespace {

struct Heading {
    int32_t start = 0;          // "<"
    int32_t attributesEnd = 0;  // the opening tag's ">"
    int32_t end = 0;            // after the closing tag
    int32_t level = 0;
};

// The matches of <(h[1-6])([^>]*)>(.*?)</\1> (case-sensitive, across lines) in one forward scan: a level with
// no closing tag after one start has none after a later start, so its later starts are skipped.
std::vector<Heading> headings(const UnicodeString& html) {
    std::vector<Heading> found;
    std::array<bool, 7> unclosed{};
    int32_t from = 0;
    for (;;) {
        const int32_t lt = html.indexOf(u"<h", 2, from);
        if (lt < 0 || lt + 2 >= html.length()) break;
        from = lt + 1;
        const char16_t digit = html.charAt(lt + 2);
        if (digit < u'1' || digit > u'6' || unclosed[digit - u'0']) continue;
        const int32_t gt = html.indexOf(u'>', lt + 3);
        if (gt < 0) break;
        const char16_t closer[] = {u'<', u'/', u'h', digit, u'>'};
        const int32_t close = html.indexOf(closer, 5, gt + 1);
        if (close < 0) {
            unclosed[digit - u'0'] = true;
            continue;
        }
        found.push_back({lt, gt, close + 5, digit - u'0'});
        from = close + 5;
    }
    return found;
}

// The text of an HTML fragment: every tag removed, character references kept.
UnicodeString withoutTags(const UnicodeString& html) {
    UnicodeString text;
    forEachRunAndTag(
        html, [&](int32_t start, int32_t end) { appendRange(text, html, start, end); }, [](int32_t, int32_t) {});
    return text;
}

// Whether a case-insensitive "<p[^>]*>[TOC]</p>" starts at `lt`; `gt` is the first ">" after it.
int32_t tocParagraphEnd(const UnicodeString& html, int32_t lt, int32_t gt) {
    static constexpr char16_t kRest[] = u"[toc]</p>";
    constexpr int32_t kLength = 9;
    if (gt + 1 + kLength > html.length()) return -1;
    for (int32_t i = 0; i < kLength; ++i) {
        char16_t c = html.charAt(gt + 1 + i);
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != kRest[i]) return -1;
    }
    return gt + 1 + kLength;
}

}  // namespace

UnicodeString renderTableOfContents(const UnicodeString& html) {
    if (html.indexOf(u"[TOC]", 5, 0) < 0) return html;
    const std::vector<Heading> found = headings(html);
    if (found.empty()) return html;

    struct Entry {
        int32_t level;
        UnicodeString text, anchor;
    };
    std::vector<Entry> entries;
    std::map<UnicodeString, int32_t> counts;
    for (const Heading& h : found) {
        const UnicodeString attributes = slice(html, h.start + 3, h.attributesEnd);
        UnicodeString text = withoutTags(slice(html, h.attributesEnd + 1, h.end - 5));
        UnicodeString anchor = uniqueSlug(headingSlug(text, attributes), counts);
        entries.push_back({h.level, std::move(text), std::move(anchor)});
    }

    // The headings with their ids.
    UnicodeString withIDs = outputFor(html);
    int32_t copied = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Heading& h = found[i];
        appendRange(withIDs, html, copied, h.start);
        withIDs.append(html, h.start, 3);
        withIDs.append(setHeadingID(slice(html, h.start + 3, h.attributesEnd), entries[i].anchor)).append(u'>');
        copied = h.attributesEnd + 1;
    }
    appendRange(withIDs, html, copied, html.length());

    // The list: a deeper entry's list opens inside the item before it, which stays open before its "</ul>".
    int32_t top = 6;
    for (const Entry& e : entries) top = std::min(top, e.level);
    UnicodeString nav(u"<nav class=\"toc\"><ul>");
    int32_t current = top;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (e.level > current) {
            for (int32_t k = current; k < e.level; ++k) nav.append(u"<ul>");
        } else if (e.level < current) {
            for (int32_t k = e.level; k < current; ++k) nav.append(u"</ul></li>");
        } else if (i > 0) {
            nav.append(u"</li>");
        }
        nav.append(u"<li><a href=\"#").append(e.anchor).append(u"\">").append(e.text).append(u"</a>");
        current = e.level;
    }
    for (int32_t k = top; k < current; ++k) nav.append(u"</li></ul>");
    nav.append(u"</li></ul></nav>");

    // Every "[TOC]" paragraph becomes the list, written as it is.
    UnicodeString out = outputFor(withIDs);
    copied = 0;
    int32_t from = 0, nextClose = -1;
    for (;;) {
        const int32_t lt = withIDs.indexOf(u'<', from);
        if (lt < 0 || lt + 1 >= withIDs.length()) break;
        from = lt + 1;
        const char16_t name = withIDs.charAt(lt + 1);
        if (name != u'p' && name != u'P') continue;
        if (nextClose <= lt) nextClose = withIDs.indexOf(u'>', lt + 2);
        if (nextClose < 0) break;
        const int32_t end = tocParagraphEnd(withIDs, lt, nextClose);
        if (end < 0) continue;
        appendRange(out, withIDs, copied, lt);
        out.append(nav);
        copied = from = end;
    }
    if (copied == 0) return withIDs;
    appendRange(out, withIDs, copied, withIDs.length());
    return out;
}

UnicodeString renderTableCaptions(const UnicodeString& html) {
    static const Regex tableStart(R"re(</p>\s*(<table[^>]*>))re");
    static const Regex spaces(R"re(\s*)re");
    if (html.indexOf(u"<table", 6, 0) < 0) return html;

    // Where a paragraph ends right before a table, in order. Each caption candidate takes the first one
    // after its text, as the lazy "(.*?)" of the caption expression would.
    struct TableStart {
        int32_t start, tagStart, end;
    };
    std::vector<TableStart> tableStarts;
    PassMatcher starts(tableStart, html);
    while (starts.find()) tableStarts.push_back({starts.start(), starts.start(1), starts.end()});
    if (tableStarts.empty()) return html;

    PassMatcher space(spaces, html);
    UnicodeString out = outputFor(html);
    int32_t copied = 0, from = 0, nextClose = -1;
    std::size_t next = 0;
    for (;;) {
        // A candidate: "<p", anything up to the first ">", then "Table:".
        const int32_t lt = html.indexOf(u"<p", 2, from);
        if (lt < 0) break;
        from = lt + 1;
        if (nextClose <= lt) nextClose = html.indexOf(u'>', lt + 2);
        if (nextClose < 0) break;
        if (html.compare(nextClose + 1, 6, u"Table:", 0, 6) != 0) continue;
        space.lookingAt(nextClose + 7);
        const int32_t captionStart = space.end();
        while (next < tableStarts.size() && tableStarts[next].start < captionStart) ++next;
        if (next == tableStarts.size()) break;
        const TableStart& table = tableStarts[next];
        appendRange(out, html, copied, lt);
        appendRange(out, html, table.tagStart, table.end);
        out.append(u"<caption>");
        appendRange(out, html, captionStart, table.start);
        out.append(u"</caption>");
        copied = from = table.end;
    }
    if (copied == 0) return html;
    appendRange(out, html, copied, html.length());
    return out;
}

}  // namespace ombrel::markdown
