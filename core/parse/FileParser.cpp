#include "core/parse/FileParser.h"

#include <algorithm>

#include "core/parse/FencedCode.h"
#include "core/parse/FrontmatterSupport.h"
#include "core/parse/Regex.h"
#include "core/sys/Text.h"

namespace ombrel {

std::string_view ParsedTag::text(Source s) { return s == Source::inline_ ? "inline" : "frontmatter"; }

std::optional<ParsedTag::Source> ParsedTag::sourceFrom(std::string_view t) {
    if (t == "inline") return Source::inline_;
    if (t == "frontmatter") return Source::frontmatter;
    return std::nullopt;
}

namespace {

// Compiled once per process on first use and shared by every call.
const Regex& frontMatterPattern() {
    static const Regex r(R"(\A---[ \t]*\n([\s\S]*?)\n---[ \t]*(?:\n|\z))");
    return r;
}
const Regex& wikiLinkPattern() {
    static const Regex r(R"(\[\[([^\]\|#\^]+?)(?:#([^\]\|]+?))?(?:\|([^\]]+?))?\]\])");
    return r;
}
const Regex& tagPattern() {
    static const Regex r(R"((?:^|(?<=\s))#([\p{L}\p{N}_\-/]*[\p{L}_\-/][\p{L}\p{N}_\-/]*))", UREGEX_MULTILINE);
    return r;
}
const Regex& headingPattern() {
    static const Regex r(R"(^(#{1,6})\s+(.+)$)", UREGEX_MULTILINE);
    return r;
}

struct Replacement {
    Regex pattern;
    icu::UnicodeString with;
};
const std::vector<Replacement>& inlineMarkup() {
    static const std::vector<Replacement> r = [] {
        std::vector<Replacement> v;
        v.push_back({Regex(R"(!\[([^\]]*)\]\([^)]+\))"), u"$1"});  // image: its alt text
        v.push_back({Regex(R"(\[([^\]]+)\]\([^)]+\))"), u"$1"});   // link: its text
        v.push_back({Regex(R"((\*\*|__)(.+?)\1)"), u"$2"});        // bold
        v.push_back({Regex(R"((?<![\w*])[*_](.+?)[*_](?![\w*]))"), u"$1"});  // italic
        v.push_back({Regex(R"(~~(.+?)~~)"), u"$1"});               // strikethrough
        v.push_back({Regex(R"(`([^`]+)`)"), u"$1"});                // inline code
        return v;
    }();
    return r;
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string group(const icu::RegexMatcher& m, int32_t g) {
    auto r = groupRange(m, g);
    return utf8(m.input().tempSubStringBetween(r.start, r.end));
}

std::string stripped(icu::UnicodeString s) {
    for (const auto& r : inlineMarkup()) s = r.pattern.replaceAll(s, r.with);
    return std::string(text::trimWhitespace(utf8(s)));
}

// 1-based line numbers of UTF-16 positions. Lines end after LF, CR, CR LF (once), U+0085, U+2028 or U+2029.
class LineTable {
public:
    explicit LineTable(const icu::UnicodeString& text) : length_(text.length()) {
        const char16_t* s = text.getBuffer();
        for (int32_t i = 0; i < length_; ++i) {
            char16_t c = s[i];
            if (c == u'\r' && i + 1 < length_ && s[i + 1] == u'\n') continue;  // ends after the LF
            if (c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029) lineEnds_.push_back(i + 1);
        }
    }
    int lineOf(int32_t position) const {
        position = std::min(position, length_);
        return 1 + static_cast<int>(std::upper_bound(lineEnds_.begin(), lineEnds_.end(), position) - lineEnds_.begin());
    }

private:
    int32_t length_;
    std::vector<int32_t> lineEnds_;
};

// Front matter and fenced code. A match is left out only when it lies wholly inside one of them.
class ExcludedRanges {
public:
    explicit ExcludedRanges(const icu::UnicodeString& text) : fences_(fencedCodeRanges(text)) {
        auto m = frontMatterPattern().matcher(text);
        UErrorCode status = U_ZERO_ERROR;
        if (m->find(status) && U_SUCCESS(status)) frontMatter_ = groupRange(*m, 0);
    }
    bool covers(const icu::RegexMatcher& m) const {
        auto r = groupRange(m, 0);
        auto inside = [&](const MatchRange& e) { return r.start >= e.start && r.end <= e.end; };
        if (frontMatter_ && inside(*frontMatter_)) return true;
        // Fence ranges are disjoint and sorted: only the last one starting at or before the match can hold it.
        auto after = std::upper_bound(fences_.begin(), fences_.end(), r.start,
                                      [](int32_t pos, const MatchRange& e) { return pos < e.start; });
        return after != fences_.begin() && inside(*std::prev(after));
    }

private:
    std::optional<MatchRange> frontMatter_;
    std::vector<MatchRange> fences_;
};

// Notes written with CR LF are read as if written with LF: the same lines, and no "\r" in what is found.
icu::UnicodeString noteText(std::string_view text) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (text.find("\r\n") != std::string_view::npos) u.findAndReplace(u"\r\n", u"\n");
    return u;
}

}  // namespace

namespace FileParser {

ParsedNote parse(std::string_view source) {
    ParsedNote note;
    const icu::UnicodeString text = noteText(source);
    const LineTable lines(text);
    const ExcludedRanges excluded(text);
    auto lineOf = [&](const icu::RegexMatcher& m) { return lines.lineOf(groupRange(m, 0).start); };

    wikiLinkPattern().forEachMatch(text, [&](const icu::RegexMatcher& m) {
        if (excluded.covers(m)) return;
        ParsedLink link;
        link.target = std::string(text::trimWhitespace(group(m, 1)));
        if (groupMatched(m, 2)) link.heading = std::string(text::trimWhitespace(group(m, 2)));
        if (groupMatched(m, 3)) link.alias = std::string(text::trimWhitespace(group(m, 3)));
        link.lineNumber = lineOf(m);
        note.links.push_back(std::move(link));
    });
    tagPattern().forEachMatch(text, [&](const icu::RegexMatcher& m) {
        if (excluded.covers(m)) return;
        note.tags.push_back({text::lowercased(group(m, 1)), lineOf(m), ParsedTag::Source::inline_});
    });
    for (auto& tag : frontmatterTags(source)) note.tags.push_back(std::move(tag));
    headingPattern().forEachMatch(text, [&](const icu::RegexMatcher& m) {
        if (excluded.covers(m)) return;
        auto level = groupRange(m, 1);
        auto heading = groupRange(m, 2);
        note.headings.push_back({stripped(m.input().tempSubStringBetween(heading.start, heading.end)),
                                 level.end - level.start, lineOf(m)});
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
    return stripped(icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size()))));
}

}  // namespace FileParser

}  // namespace ombrel
