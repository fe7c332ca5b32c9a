// The Ask request's user text and its system prompt against the fixture file.
#include "core/ai/AskPrompt.h"

#include "core/sys/Unicode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace ombrel::ai {
namespace {

TEST(AskPrompt, SystemPromptMatchesTheFixtureCharacterForCharacter) {
    std::ifstream in(std::string(OMBREL_AI_FIXTURE_DIR) + "/ask-system-prompt.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    ASSERT_EQ(s.str().size(), 519u);
    EXPECT_EQ(AskPrompt::systemPrompt(), s.str());
    EXPECT_EQ(sys::utf8ToUtf16(AskPrompt::systemPrompt()).size(), 509u);
}

TEST(AskPrompt, UserTextHoldsTheQuestionAndOneBlockPerExcerpt) {
    EXPECT_EQ(AskPrompt::userText("budget", {}), "QUESTION: budget\n\nNOTES FROM THE USER'S VAULT:");
    EXPECT_EQ(AskPrompt::userText("q", {{"a", "short"}, {"b", "two\r\nlines"}}),
              "QUESTION: q\n\nNOTES FROM THE USER'S VAULT:\n\n=== [[a]] ===\nshort\n\n=== [[b]] ===\ntwo\r\nlines");

    // 2,000 graphemes, each "e" + U+0301 or a CRLF pair, are cut to 1,500 whole ones.
    std::string note;
    for (int i = 0; i < 1000; ++i) note += "e\xCC\x81\r\n";
    const std::string text = AskPrompt::userText("q", {{"n", note}});
    const std::string excerpt = text.substr(text.find("===\n") + 4);
    EXPECT_EQ(sys::graphemeCount(excerpt), 1500u);
    EXPECT_EQ(excerpt, note.substr(0, 750 * 5)) << "750 whole repetitions: no accent or LF left dangling";
}

}  // namespace
}  // namespace ombrel::ai
