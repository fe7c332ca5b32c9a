// The linear scanners of the note patterns (wiki-links, inline markup) must find exactly what their
// expressions find, on hand-picked cases and on texts generated from the pieces that open, close and nearly
// close each pattern.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/parse/InlineMarkup.h"
#include "core/parse/Regex.h"
#include "core/parse/WikiLinks.h"

namespace ombrel {
namespace {

icu::UnicodeString alias(std::u16string_view s) { return {false, s.data(), static_cast<int32_t>(s.size())}; }

std::string printable(std::u16string_view s) {
    std::string out;
    alias(s).toUTF8String(out);
    return out;
}

// A match as a list of group ranges, -1 for a group that took no part.
using Groups = std::vector<std::pair<int32_t, int32_t>>;

std::vector<Groups> byExpression(const Regex& r, std::u16string_view text, int groups) {
    const icu::UnicodeString u = alias(text);
    std::vector<Groups> out;
    r.forEachMatch(u, [&](const icu::RegexMatcher& m) {
        Groups g;
        for (int i = 0; i <= groups; ++i) {
            const MatchRange range = groupRange(m, i);
            g.emplace_back(range.start, range.start < 0 ? -1 : range.end);
        }
        out.push_back(std::move(g));
    });
    return out;
}

std::pair<int32_t, int32_t> pair(const std::optional<MatchRange>& r) {
    return r ? std::pair{r->start, r->end} : std::pair{-1, -1};
}

std::vector<Groups> linksByScanner(std::u16string_view text) {
    std::vector<Groups> out;
    for (const WikiLink& l : wikiLinks(text))
        out.push_back({{l.whole.start, l.whole.end}, {l.target.start, l.target.end}, pair(l.heading), pair(l.alias)});
    return out;
}

std::vector<Groups> spansByScanner(std::u16string_view text) {
    std::vector<Groups> out;
    for (const MatchRange& r : wikiLinkSpans(text)) out.push_back({{r.start, r.end}});
    return out;
}

// The links as the preview's parser reads them out of plain text: no part crosses a line break, the target holds
// no "[" (the last "[[" before it opens the link) and is not blank, nor is the alias (blank: tabs and space
// separators). An escaped bar ("\|") is the alias's bar: the target or heading ends before its backslash.
const Regex& linkExpression() {
    static const Regex r(
        R"(\[\[((?=[\t\p{Zs}]*(?!\\\|)[^\t\p{Zs}\]\|#\^\[\n\r])(?!\\\|)[^\]\|#\^\[\n\r]+?)(?:\\(?=\|))?)"
        R"((?:#((?!\\\|)[^\]\|\n\r]+?)(?:\\(?=\|))?)?(?:\|(?=[^\]\n\r]*[^\t\p{Zs}\]\n\r])([^\]\n\r]+?))?\]\])");
    return r;
}
const Regex& spanExpression() {
    static const Regex r(R"(\[\[[^\]\n\r]*\]\])");
    return r;
}

// Texts joined from random pieces of `alphabet`.
std::vector<std::u16string> generatedTexts(const std::vector<std::u16string>& alphabet, int count, int maxPieces,
                                           unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::u16string> texts;
    for (int t = 0; t < count; ++t) {
        std::u16string s;
        const int pieces = static_cast<int>(random() % static_cast<unsigned>(maxPieces));
        for (int i = 0; i < pieces; ++i) s += alphabet[random() % alphabet.size()];
        texts.push_back(std::move(s));
    }
    return texts;
}

void expectLinksAsExpression(std::u16string_view text) {
    EXPECT_EQ(linksByScanner(text), byExpression(linkExpression(), text, 3)) << printable(text);
    EXPECT_EQ(spansByScanner(text), byExpression(spanExpression(), text, 0)) << printable(text);
}

TEST(WikiLinkScanner, HandPickedCasesMatchTheExpressions) {
    const char16_t* cases[] = {
        u"[[Note]]", u"[[Note#Part|shown]]", u"[[Note|shown]]", u"[[Note#Part]]", u"[[ Note ]]", u"[[Note^block]]",
        u"[[Note#]]", u"[[Note|]]", u"[[#Part]]", u"[[Note#^block]]", u"![[image.png]]", u"[[]]", u"[[[a]]",
        u"[[a^b[[c]]", u"[[a]b]] [[c]]", u"[[a#b|c|d#e]]", u"[[a#|b]]", u"[[a|b#c]]", u"[[\n]]", u"[[a\nb]]",
        u"[[[[[[x]]", u"[[[^]]", u"[[a]", u"]][[a]]]]", u"[[a#b#c]]", u"[[x|]] [[y]]", u"[[ab#c|]]",
        u"[[\U0001F600|\U0001F600]]", u"[[a|b]]]]", u"[[", u"[[a", u"text [[one]] and [[two|2]].",
        u"| [[Plan\\|plan]] | x |", u"[[a#b\\|c]]", u"[[\\|a]]", u"[[a#\\|b]]", u"[[a\\\\|b]]", u"[[a\\b|c]]",
        // A stray "[[" takes nothing after a line break, and the last "[[" before a target opens the link.
        u"Todo: [[ later\nThe [[Plan]] is ready.", u"[[ later\r\n\r\n# The [[Plan]]", u"[[a [[Plan]]",
        u"[[a#b [[c]]", u"[[ ]] [[\t|x]] [[a| \u00a0]] [[a#  ]] [[ \\|x]]", u"[[x|a\nb]] [[y]]",
    };
    for (const char16_t* c : cases) expectLinksAsExpression(c);
}

TEST(WikiLinkScanner, GeneratedTextsMatchTheExpressions) {
    const std::vector<std::u16string> alphabet = {u"[", u"[[", u"]", u"]]", u"|", u"#", u"^", u"a", u"b ", u"\n",
                                                  u"\U0001F600", u"\\", u"\\|", u"\r", u" ", u"\t", u"\u00a0"};
    for (const auto& text : generatedTexts(alphabet, 20000, 24, 7)) expectLinksAsExpression(text);
}

struct Pass {
    const char* name;
    const char* expression;
    const char16_t* replacement;
    std::u16string (*scan)(std::u16string_view);
    std::vector<std::u16string> alphabet;  // pieces that open, close and nearly close the pattern
};

const std::vector<Pass>& passes() {
    // Characters the expressions treat apart: line terminators "." does not cross, word characters of every
    // kind the italic marks look at (letters, digits, marks, connectors, a joiner) and a surrogate pair.
    const std::vector<std::u16string> shared = {u"a", u" ", u"\n", u"\r", u"\u2028", u"\u0085", u"\u000b",
                                                u"\u0301", u"\u0663", u"\u203f", u"\u200d", u"\U0001F600", u"\U0001D400",
                                                u"."};
    auto with = [&](std::vector<std::u16string> own) {
        own.insert(own.end(), shared.begin(), shared.end());
        return own;
    };
    static const std::vector<Pass> p = {
        {"images", R"(!\[([^\]]*)\]\([^)]+\))", u"$1", InlineMarkup::withoutImages,
         with({u"!", u"![", u"[", u"]", u"](", u"(", u")"})},
        {"links", R"(\[([^\]]+)\]\([^)]+\))", u"$1", InlineMarkup::withoutLinks,
         with({u"[", u"]", u"](", u"(", u")", u"[]"})},
        {"bold", R"((\*\*|__)(.+?)\1)", u"$2", InlineMarkup::withoutBold, with({u"*", u"**", u"_", u"__", u"*_"})},
        {"italic", R"((?<![\w*])[*_](.+?)[*_](?![\w*]))", u"$1", InlineMarkup::withoutItalic,
         with({u"*", u"_", u"**", u" _", u"_ ", u"é"})},
        {"strikethrough", R"(~~(.+?)~~)", u"$1", InlineMarkup::withoutStrikethrough, with({u"~", u"~~", u"~~~"})},
        {"code", R"(`([^`]+)`)", u"$1", InlineMarkup::withoutCode, with({u"`", u"``", u"```"})},
    };
    return p;
}

TEST(InlineMarkupScanner, EachPassMatchesItsExpression) {
    for (const Pass& pass : passes()) {
        SCOPED_TRACE(pass.name);
        const Regex expression(pass.expression);
        auto check = [&](std::u16string_view text) {
            const icu::UnicodeString expected = expression.replaceAll(alias(text), pass.replacement);
            const std::u16string got = pass.scan(text);
            EXPECT_EQ(printable(got), printable({expected.getBuffer(), static_cast<std::size_t>(expected.length())}))
                << printable(text);
        };
        for (const auto& text : generatedTexts(pass.alphabet, 6000, 16, 11)) check(text);
    }
}

TEST(InlineMarkupScanner, HandPickedHeadingsMatchTheExpressions) {
    const char16_t* cases[] = {
        u"**Bold** and *it* with `code` ~~gone~~", u"See ![logo](a.png) and [site](b.html)", u"![](x)", u"[a]()",
        u"***x***", u"_a_b_", u"a_b_c", u"*a*", u"**a", u"~~~a~~~", u"``", u"`a`b`", u"![a](![b](c))",
        u"[![img](i)](link)", u"__init__ method", u"snake_case_name", u"* list *", u"_\U0001F600_",
    };
    for (const Pass& pass : passes()) {
        SCOPED_TRACE(pass.name);
        const Regex expression(pass.expression);
        for (const char16_t* c : cases) {
            const icu::UnicodeString expected = expression.replaceAll(alias(c), pass.replacement);
            EXPECT_EQ(printable(pass.scan(c)), printable({expected.getBuffer(), static_cast<std::size_t>(expected.length())}))
                << printable(c);
        }
    }
}

}  // namespace
}  // namespace ombrel
