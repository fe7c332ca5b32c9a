#include "core/parse/FileParser.h"

#include <algorithm>

#include "core/parse/FrontmatterSupport.h"
#include "core/parse/InlineMarkup.h"
#include "core/parse/Regex.h"
#include "core/parse/ScanRegions.h"
#include "core/parse/WikiLinks.h"
#include "core/sys/Text.h"

namespace ombrel {

std::string_view ParsedTag::text(Source s) { return s == Source::inline_ ? "inline" : "frontmatter"; }

std::optional<ParsedTag::Source> ParsedTag::sourceFrom(std::string_view t) {
    if (t == "inline") return Source::inline_;
    if (t == "frontmatter") return Source::frontmatter;
    return std::nullopt;
}

namespace {

// Compiled once per process on first use and shared by every call. It takes linear time on any text: it
// starts only at a "#" and its runs end at the line's end. Headings (atxHeadingPattern), wiki-links, inline
// markup, fences and front matter have scanners of their own (ScanRegions, WikiLinks, InlineMarkup).
const Regex& tagPattern() {
    static const Regex r(R"((?:^|(?<=\s))#([\p{L}\p{N}_\-/]*[\p{L}_\-/][\p{L}\p{N}_\-/]*))", UREGEX_MULTILINE);
    return r;
}

std::u16string_view view(const icu::UnicodeString& s) {
    return {s.getBuffer(), static_cast<std::size_t>(s.length())};
}

std::string utf8(std::u16string_view s) {
    std::string out;
    icu::UnicodeString(false, s.data(), static_cast<int32_t>(s.size())).toUTF8String(out);
    return out;
}

std::string trimmedText(std::u16string_view s, MatchRange r) {
    return std::string(text::trimWhitespace(utf8(s.substr(static_cast<std::size_t>(r.start),
                                                            static_cast<std::size_t>(r.end - r.start)))));
}

std::string group(const icu::RegexMatcher& m, int32_t g) {
    auto r = groupRange(m, g);
    std::string out;
    m.input().tempSubStringBetween(r.start, r.end).toUTF8String(out);
    return out;
}

std::string stripped(std::u16string_view s) { return std::string(text::trimWhitespace(utf8(InlineMarkup::stripped(s)))); }

// Notes written with CR LF are read as if written with LF: the same lines, and no "\r" in what is found.
// Dropped in one pass: replacing them one at a time moves the rest of the text each time.
icu::UnicodeString noteText(std::string_view text) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (text.find("\r\n") == std::string_view::npos) return u;
    const int32_t n = u.length();
    char16_t* s = u.getBuffer(n);
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i)
        if (!(s[i] == u'\r' && i + 1 < n && s[i + 1] == u'\n')) s[kept++] = s[i];
    u.releaseBuffer(kept);
    return u;
}

}  // namespace

namespace FileParser {

ParsedNote parse(std::string_view source) {
    ParsedNote note;
    const icu::UnicodeString text = noteText(source);
    const std::u16string_view units = view(text);
    const LineStarts lines(units);
    const ExcludedRegions excluded(text);
    auto lineOf = [&](MatchRange r) { return static_cast<int>(lines.position(r.start).line); };

    for (const WikiLink& l : noteWikiLinks(units)) {
        if (excluded.covers(l.whole)) continue;
        ParsedLink link;
        link.target = trimmedText(units, l.target);
        if (l.heading) link.heading = trimmedText(units, *l.heading);
        if (l.alias) link.alias = trimmedText(units, *l.alias);
        // A target or an alias of white space only names nothing and would show nothing: the preview keeps
        // such a link as text, and the index stores none.
        if (link.target.empty() || (link.alias && link.alias->empty())) continue;
        link.lineNumber = lineOf(l.whole);
        note.links.push_back(std::move(link));
    }
    tagPattern().forEachMatch(text, [&](const icu::RegexMatcher& m) {
        const MatchRange r = groupRange(m, 0);
        if (excluded.covers(r)) return;
        note.tags.push_back({text::lowercased(group(m, 1)), lineOf(r), ParsedTag::Source::inline_});
    });
    for (auto& tag : frontmatterTags(source)) note.tags.push_back(std::move(tag));
    atxHeadingPattern().forEachMatch(text, [&](const icu::RegexMatcher& m) {
        const MatchRange r = groupRange(m, 0);
        if (excluded.covers(r)) return;
        auto level = groupRange(m, 1);
        auto heading = groupRange(m, 2);
        note.headings.push_back({stripped(units.substr(static_cast<std::size_t>(heading.start),
                                                       static_cast<std::size_t>(heading.end - heading.start))),
                                 level.end - level.start, lineOf(r)});
    });
    return note;
}

std::vector<ParsedTag> frontmatterTags(std::string_view text) {
    std::vector<ParsedTag> tags;
    auto block = FrontmatterSupport::parse(text);
    if (!block) return tags;
    auto field = std::find_if(block->fields.begin(), block->fields.end(),
                              [](const auto& f) { return text::lowercased(f.key) == "tags"; });
    if (field == block->fields.end()) return tags;

    auto withoutQuotes = [](std::string_view s) {
        while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
        return s;
    };
    auto add = [&](std::string_view candidate) {
        auto name = std::string(text::trimWhitespace(text::lowercased(withoutQuotes(candidate))));
        if (!name.empty()) tags.push_back({std::move(name), 1, ParsedTag::Source::frontmatter});
    };
    std::string_view value = field->value;
    const bool isList = value.starts_with("[") && value.ends_with("]") && value.size() >= 2;
    if (isList) value = value.substr(1, value.size() - 2);
    const char separator = isList ? ',' : '\n';
    for (std::size_t start = 0;;) {
        auto cut = value.find(separator, start);
        auto piece = text::trimWhitespace(value.substr(start, cut == std::string_view::npos ? cut : cut - start));
        if (!isList && piece.starts_with("- ")) piece = text::trimWhitespace(piece.substr(2));
        add(piece);
        if (cut == std::string_view::npos) break;
        start = cut + 1;
    }
    return tags;
}

std::string stripInlineMarkdown(std::string_view s) {
    const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    return stripped(view(u));
}

}  // namespace FileParser

}  // namespace ombrel
