// The linear protect and restore against a plain version written the simple way: every match of the
// element pattern replaced from the last to the first, then the placeholders replaced number by number.
#include "app/preview/markdown/CMarkEntry.h"
#include "app/preview/markdown/MarkdownRenderer.h"
#include "app/preview/markdown/Protection.h"
#include "tests/app/preview/markdown/UnicodePrinting.h"

#include <gtest/gtest.h>

#include <unicode/regex.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <filesystem>

namespace ombrel::test {
namespace {

using icu::UnicodeString;
using markdown::Protected;
using markdown::ProtectionKind;

struct PlainKind {
    const char16_t* pattern;
    const char16_t* prefix;
    const ProtectionKind& (*linear)();
};

const PlainKind kKinds[] = {
    {uR"(<(pre|code)\b[^>]*>[\s\S]*?<\/\1>)", u"__PARVANE_PROTECTED_CODE_", markdown::codeProtection},
    {uR"(<(pre|code|a|script|style)\b[^>]*>[\s\S]*?<\/\1>)", u"__PARVANE_PROTECTED_WIKILINK_",
     markdown::wikiLinkProtection},
    {uR"(<(pre|code|a|script|style|span)\b[^>]*>[\s\S]*?<\/\1>)", u"__PARVANE_PROTECTED_TAG_", markdown::tagProtection},
};

UnicodeString placeholder(const char16_t* prefix, std::size_t n) {
    return UnicodeString(prefix).append(UnicodeString::fromUTF8(std::to_string(n))).append(u"__");
}

struct PlainProtected {
    UnicodeString html;
    std::vector<UnicodeString> texts;
};

PlainProtected plainProtect(const UnicodeString& html, const PlainKind& kind) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(kind.pattern, UREGEX_CASE_INSENSITIVE, status));
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(html, status));
    std::vector<std::pair<int32_t, int32_t>> matches;
    while (m->find(status)) matches.emplace_back(m->start(status), m->end(status));
    PlainProtected result{html, {}};
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        result.html.replace(it->first, it->second - it->first, placeholder(kind.prefix, result.texts.size()));
        result.texts.push_back(UnicodeString(html, it->first, it->second - it->first));
    }
    return result;
}

UnicodeString plainRestore(UnicodeString html, const std::vector<UnicodeString>& texts, const char16_t* prefix) {
    for (std::size_t n = 0; n < texts.size(); ++n) html.findAndReplace(placeholder(prefix, n), texts[n]);
    return html;
}

// Both versions agree on the protected HTML, the texts, and the restore of the HTML as it is and after a
// pass that spells out placeholders of its own. Without placeholders spelled out in code, the restore gives
// the original back.
void expectSameAsPlain(const UnicodeString& html, const std::string& label) {
    for (const PlainKind& kind : kKinds) {
        const PlainProtected plain = plainProtect(html, kind);
        const Protected linear = markdown::protect(html, kind.linear());
        ASSERT_EQ(linear.html, plain.html) << label;
        ASSERT_EQ(linear.count(), static_cast<int32_t>(plain.texts.size())) << label;
        for (int32_t n = 0; n < linear.count(); ++n) ASSERT_EQ(linear.text(n), plain.texts[n]) << label << " text " << n;
        EXPECT_EQ(linear.restored(linear.html), plainRestore(plain.html, plain.texts, kind.prefix)) << label;
        if (html.indexOf(u"__PARVANE_PROTECTED_") < 0) EXPECT_EQ(linear.restored(linear.html), html) << label;
        UnicodeString processed = linear.html;
        processed.append(placeholder(kind.prefix, 0)).append(u" ").append(placeholder(kind.prefix, 1));
        EXPECT_EQ(linear.restored(processed), plainRestore(processed, plain.texts, kind.prefix)) << label;
    }
}

std::string cmarkHTML(const std::string& markdown) {
    char* html = markdownToHTMLWithExtensions(markdown.data(), markdown.size(), markdown::kCMarkOptions);
    std::string text(html);
    std::free(html);
    return text;
}

// A note of every shape the protections meet: code spans and blocks, raw elements in any case, links, spans,
// scripts, placeholders spelled out in code, and elements left open.
std::string corpusNote(int spans) {
    std::ostringstream note;
    for (int i = 0; i < spans; ++i) {
        note << "Line " << i << " has `code " << i << "` and [a link](x" << i << ") with `more`";
        if (i % 7 == 0) note << " and <span class=\"s\">span " << i << "</span>";
        if (i % 11 == 0) note << " <CODE>raw " << i << "</code> <a href=x>a</A>";
        if (i % 13 == 0) note << " `__PARVANE_PROTECTED_CODE_" << (i % 5) << "__` __PARVANE_PROTECTED_TAG_" << (i % 3) << "__";
        note << ".\n\n";
        if (i % 50 == 0) note << "```js\nlet x = '<code>' + " << i << ";\n```\n\n";
        if (i % 97 == 0) note << "<pre><code>raw block\n\n" << i << "</code></pre>\n\n<script>var s;</script>\n\n";
        if (i % 301 == 0) note << "<codex>not an element</codex> <pre\n>split</pre> <abbr>no</abbr>\n\n";
    }
    note << "<code>left open\n\n<style>also open\n";
    return note.str();
}

TEST(Protection, LinearFormsMatchThePlainOnes) {
    const std::string corpus = cmarkHTML(corpusNote(2100));
    ASSERT_GT(markdown::protectCodeElements(UnicodeString::fromUTF8(corpus)).count(), 4000);
    expectSameAsPlain(UnicodeString::fromUTF8(corpus), "corpus");

    // The sample vault, as rendered HTML.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(OMBREL_SOURCE_DIR) + "/samples")) {
        if (entry.path().extension() != ".md") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        expectSameAsPlain(UnicodeString::fromUTF8(cmarkHTML(text.str())), entry.path().filename().string());
    }

    struct Case {
        const char* name;
        const char16_t* html;
    } cases[] = {
        {"a text holding a higher placeholder", u"<code>__PARVANE_PROTECTED_CODE_1__</code> <code>x</code> <code>y</code>"},
        {"a text holding its own and a lower one",
         u"<code>__PARVANE_PROTECTED_CODE_0__ __PARVANE_PROTECTED_CODE_2__</code> <code>a</code> <code>b</code>"},
        {"a chain", u"<code>z</code> <code>__PARVANE_PROTECTED_CODE_0__</code> <pre>__PARVANE_PROTECTED_CODE_1__</pre>"},
        {"spelled-out placeholders outside code",
         u"__PARVANE_PROTECTED_CODE_0__ __PARVANE_PROTECTED_CODE_00__ __PARVANE_PROTECTED_CODE_01__ "
         u"__PARVANE_PROTECTED_CODE_1___ __PARVANE_PROTECTED_CODE___PARVANE_PROTECTED_CODE_1__ "
         u"__PARVANE_PROTECTED_CODE_99999999999999999999__ <code>one</code><code>two</code>"},
        {"case and word boundaries", u"<PRE class=x>a</pRe> <code-x>b</code-x> <code\u0301>c</code> <a>d</A> <a>e"},
        {"no \">\" left", u"<code>x</code> <code y"},
    };
    for (const Case& c : cases) expectSameAsPlain(c.html, c.name);
}

TEST(Protection, UnclosedElementsAreSkippedNotRescanned) {
    UnicodeString html;
    for (int i = 0; i < 300; ++i) html.append(u"<pre>open <span>s</span> <a href=\"#\">");
    html.append(u"<code>closed</code> <span>x</span> <pre");
    expectSameAsPlain(html, "unclosed");

    // Many more, beyond what the plain version scans in reasonable time: the closed ones are still found.
    UnicodeString many;
    for (int i = 0; i < 50000; ++i) many.append(u"<pre>x <a href=\"#\">y ");
    many.append(u"<code>z</code> <style>b</style>");
    const Protected code = markdown::protectCodeElements(many);
    ASSERT_EQ(code.count(), 1);
    EXPECT_EQ(code.text(0), u"<code>z</code>");
    const Protected wiki = markdown::protectForWikiLinks(many);
    ASSERT_EQ(wiki.count(), 2);
    EXPECT_EQ(wiki.text(0), u"<style>b</style>");
}

TEST(Protection, NestedPlaceholdersCannotGrowWithoutBound) {
    // Text n holds the placeholder of n + 1 twice: written out fully that doubles forty times.
    const int k = 40;
    UnicodeString text;
    for (int i = 0; i < k; ++i) {
        const int number = k - 1 - i;
        text.append(u"<code>");
        if (number + 1 < k) {
            const UnicodeString next = placeholder(u"__PARVANE_PROTECTED_CODE_", number + 1);
            text.append(next).append(u" ").append(next);
        }
        text.append(u"</code>");
    }
    const Protected p = markdown::protectCodeElements(text);
    const UnicodeString restored = p.restored(p.html);
    EXPECT_LT(restored.length(), 8 * 1024 * 1024);
    // The first texts are written out in full: number 38 holds 39 twice.
    EXPECT_TRUE(restored.startsWith(u"<code></code><code><code></code> <code></code></code>"));
}

}  // namespace
}  // namespace ombrel::test
