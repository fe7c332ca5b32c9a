// Every example of the CommonMark specification (npm commonmark-spec, fetched by the build) rendered by the
// renderer comes out exactly as cmark-gfm renders it with the same options, except the few listed below, where
// the note syntax applies; in those the renderer still writes nothing into attributes or comments.
#include "app/preview/markdown/CMarkEntry.h"
#include "app/preview/markdown/MarkdownRenderer.h"
#include "tests/app/preview/markdown/RenderComparison.h"
#include "tests/support/FetchedPackages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace ombrel::test {
namespace {

struct Example {
    int number = 0;
    std::string markdown;
};

// The examples of spec.txt as its own test runners read them: between a line of 32 backticks and " example" and
// a line of 32 backticks, the Markdown before the line ".", with "→" standing for a tab.
std::vector<Example> specExamples(const std::string& path) {
    std::ifstream in(path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    if (const auto end = text.find("\n<!-- END TESTS -->"); end != std::string::npos) text.resize(end);
    const std::string fence(32, '`');
    std::vector<Example> examples;
    std::size_t at = 0;
    while ((at = text.find("\n" + fence + " example\n", at)) != std::string::npos) {
        const std::size_t start = at + fence.size() + 10;
        const std::size_t dot = text.find("\n.\n", start - 1);
        const std::size_t end = text.find("\n" + fence + "\n", dot);
        if (dot == std::string::npos || end == std::string::npos) break;
        std::string markdown = text.substr(start, dot + 1 - start);
        for (std::size_t tab; (tab = markdown.find("\xE2\x86\x92")) != std::string::npos;) markdown.replace(tab, 3, "\t");
        examples.push_back({static_cast<int>(examples.size()) + 1, std::move(markdown)});
        at = end;
    }
    return examples;
}

std::string cmarkHTML(const std::string& markdown) {
    char* html = markdownToHTMLWithExtensions(markdown.data(), markdown.size(), markdown::kCMarkOptions);
    std::string text = html ? html : "";
    std::free(html);
    return text;
}

TEST(CommonMarkConformance, EveryExampleRendersAsCmarkGfmDoesUnlessTheNoteSyntaxApplies) {
    const std::string path = OMBREL_COMMONMARK_SPEC;
    OMBREL_SKIP_UNLESS_FETCHED(!path.empty() && std::filesystem::exists(path), "the CommonMark specification");
    // Example number to why the renderer's HTML differs there.
    const std::map<int, std::string> noteSyntax = {
        {64, "#hashtag is a tag"},
        {98, "a note that begins with two \"---\" lines begins with an empty front-matter block"},
        {548, "[[foo]] inside the extra brackets is a wiki-link"},
        {590, "![[foo]] is an embed (\"!\" and a wiki-link), and [[foo]] a wiki-link"},
    };
    const std::vector<Example> examples = specExamples(path);
    ASSERT_EQ(examples.size(), 652u);
    for (const Example& example : examples) {
        for (bool links : {false, true}) {
            const std::string ours = markdown::renderMarkdownToHTML(example.markdown, links);
            const std::string plain = cmarkHTML(example.markdown);
            const auto reason = noteSyntax.find(example.number);
            if (reason == noteSyntax.end()) {
                EXPECT_EQ(ours, plain) << "example " << example.number << ":\n" << example.markdown;
            } else {
                EXPECT_NE(ours, plain) << "example " << example.number << " no longer differs (" << reason->second << ")";
            }
            for (const std::string& problem : splicedMarkup(ours, plain))
                ADD_FAILURE() << "example " << example.number << ": " << problem << "\n" << ours;
        }
    }
}

}  // namespace
}  // namespace ombrel::test
