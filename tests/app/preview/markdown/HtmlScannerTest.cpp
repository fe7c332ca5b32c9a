// The HTML scanner splits HTML as a browser's tokenizer does, and the steps built on it change real tags only.
#include "app/preview/markdown/FrontmatterHTML.h"
#include "app/preview/markdown/HtmlScanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel::test {
namespace {

using markdown::HtmlScanner;
using markdown::HtmlToken;

// "T:text", "S:name[attr=value,...]/", "E:name", "C:comment", "M:markup", one per token.
std::vector<std::string> tokens(std::string_view html) {
    std::vector<std::string> out;
    HtmlScanner scanner(html);
    HtmlToken token;
    while (scanner.next(token)) {
        const std::string text(html.substr(token.start, token.end - token.start));
        switch (token.kind) {
        case HtmlToken::Kind::Text: out.push_back("T:" + text); break;
        case HtmlToken::Kind::Comment: out.push_back("C:" + text); break;
        case HtmlToken::Kind::Markup: out.push_back("M:" + text); break;
        case HtmlToken::Kind::EndTag: out.push_back("E:" + std::string(token.name)); break;
        case HtmlToken::Kind::StartTag: {
            std::string tag = "S:" + std::string(token.name) + "[";
            HtmlScanner::forEachAttribute(html, token, [&](const markdown::HtmlAttribute& a) {
                tag += std::string(a.name) + (a.hasValue ? "=" + std::string(a.value) : "") + ",";
            });
            out.push_back(tag + "]" + (token.selfClosing ? "/" : ""));
            break;
        }
        }
    }
    return out;
}

TEST(HtmlScanner, SplitsHtmlAsABrowserDoes) {
    struct Case {
        const char* html;
        std::vector<std::string> expected;
    } cases[] = {
        {"<p class=\"a\">x &amp; y</p>", {"S:p[class=a,]", "T:x &amp; y", "E:p"}},
        // A ">" or "<" inside a quoted value ends nothing; unquoted and empty values; "/" before ">".
        {"<div title='a > b' data-x=\"<i>\" id=z hidden>t</div><br/>",
         {"S:div[title=a > b,data-x=<i>,id=z,hidden,]", "T:t", "E:div", "S:br[]/"}},
        // Comments, including the forms that close at once, and other markup.
        {"a<!-- <b> --> <!--> <!---> <?php x ?> <!DOCTYPE html> <![CDATA[x]]> </ x> </>",
         {"T:a", "C:<!-- <b> -->", "T: ", "C:<!-->", "T: ", "C:<!--->", "T: ", "M:<?php x ?>", "T: ",
          "M:<!DOCTYPE html>", "T: ", "M:<![CDATA[x]]>", "T: ", "C:</ x>", "T: ", "M:</>"}},
        // "<" that starts no tag, and a tag cut off by the end, are text.
        {"1 < 2 <3 <a href=\"x", {"T:1 < 2 <3 <a href=\"x"}},
        // Raw-text elements hold text up to their own closing tag.
        {"<script>if (a<b) x = '</p>';</script><STYLE>p{}</sTyle >x",
         {"S:script[]", "T:if (a<b) x = '</p>';", "E:script", "S:STYLE[]", "T:p{}", "E:sTyle", "T:x"}},
        {"<textarea><b>x</b></textarea>", {"S:textarea[]", "T:<b>x</b>", "E:textarea"}},
    };
    for (const Case& c : cases) EXPECT_EQ(tokens(c.html), c.expected) << c.html;
}

TEST(HtmlScanner, SourcePositionsMoveOnlyInTags) {
    EXPECT_EQ(markdown::shiftSourcePositions(
                  "<p data-sourcepos=\"1:1-2:3\">data-sourcepos=\"1:1-1:1\"</p>\n"
                  "<!-- <p data-sourcepos=\"1:1-1:1\"> -->\n<div title='data-sourcepos=\"1:1-1:1\"' data-sourcepos=\"3:0-4:7\">"
                  "<i data-sourcepos='1:1-1:1'></i><i data-sourcepos=\"1:1-x:1\"></i>",
                  4),
              "<p data-sourcepos=\"5:1-6:3\">data-sourcepos=\"1:1-1:1\"</p>\n"
              "<!-- <p data-sourcepos=\"1:1-1:1\"> -->\n<div title='data-sourcepos=\"1:1-1:1\"' data-sourcepos=\"7:0-8:7\">"
              "<i data-sourcepos='1:1-1:1'></i><i data-sourcepos=\"1:1-x:1\"></i>");
}

}  // namespace
}  // namespace ombrel::test
