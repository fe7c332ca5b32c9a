#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/match/SnippetCleaner.h"

namespace ombrel::match {
namespace {

TEST(SnippetCleaner, CleansMatchLines) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"![diagram](a.png) and [site](page.html)", "diagram and site"},
        {"- [ ] buy milk", "buy milk"},
        {"## Title", "Title"},
        {"> see [[Project Plan]]", "see Project Plan"},
        {"1. **bold** and ~~old~~ text", "bold and old text"},
        {"my_file_name", "myfilename"},  // every run of "_" goes, inside words too
        {"see [[notes/plan|the plan]] and [[a|]]", "see the plan and"},
        {"a <b>bold</b> <br/> tag", "a bold  tag"},
        {"- [x] done [X] kept", "done [X] kept"},  // only a lower-case x marks a done task box
        {"\u0661\u0662. item", "item"},              // Arabic-Indic digits are digits
        {"##\u00a0Title", "Title"},                  // so is a no-break space white space
        {"text\n- item\n# head", "text\n- item\n# head"},  // "^" is the start of the text, not of a line
        {"\t `code` \t", "code"},
        {"****", ""},                               // "***" then "*"
        {"", ""},
    };
    for (const auto& [line, cleaned] : cases) EXPECT_EQ(cleanSnippet(line), cleaned) << line;
}

}  // namespace
}  // namespace ombrel::match
