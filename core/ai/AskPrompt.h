// The Ask request's texts: its fixed system prompt and the user text built from the question and the excerpts of
// the notes the search found.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::ai {

struct AskPrompt {
    AskPrompt() = delete;

    // Nine lines, no final line feed.
    static const std::string& systemPrompt();

    static constexpr std::size_t kExcerptLimit = 1500;

    struct Excerpt {
        std::string filename;  // the index's file name, without extension
        std::string text;      // the note's whole text
    };

    // "QUESTION: " + question + "\n\nNOTES FROM THE USER'S VAULT:", then per excerpt
    // "\n\n=== [[" + filename + "]] ===\n" + its first 1,500 user-perceived characters.
    static std::string userText(std::string_view question, const std::vector<Excerpt>& excerpts);
};

}  // namespace ombrel::ai
