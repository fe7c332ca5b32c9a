/*
 * Holds the built-in commands in one table and filters it by what the user is working on. The
 * helper completes each entry's prompt template with the placeholder that CommandRunner::prompt
 * later replaces with the text.
 */
#include "app/ai/CommandDefinition.h"

namespace ombrel {

namespace {

// Adds the blank line and "{context}" itself, so table entries give the bare instruction; one that
// contained the placeholder too would receive the text twice. Literals are read as UTF-8 because
// some contain a dash outside ASCII.
CommandDefinition command(const char* id, const char* title, const char* symbol, CommandMode mode,
                          const char* summary, const char* instruction) {
    return {QString::fromUtf8(id),      QString::fromUtf8(title),
            QString::fromUtf8(symbol),  QString::fromUtf8(summary),
            QString::fromUtf8(instruction) + QStringLiteral("\n\n{context}"), mode};
}

}  // namespace

const std::vector<CommandDefinition>& commandCatalogue() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<CommandDefinition> catalogue{
        command("summarize", "Summarize", "text.alignleft", CommandMode::both,
                "Concise summary of the selection or document",
                "Summarize the following clearly and concisely. Preserve the original voice. Return only the "
                "summary, no preamble."),
        command("outline", "Generate outline", "list.bullet.indent", CommandMode::document,
                "Hierarchical outline of the document",
                "Generate a hierarchical Markdown outline of the following document. Use H2/H3 headings. Return "
                "only the outline, no preamble."),
        command("related", "Find related notes", "link", CommandMode::document,
                "Suggest notes in the vault that relate to this one",
                "Based on the following note, list 3-5 topics or concepts that would likely have their own notes "
                "in a knowledge vault. Format as a Markdown list. Don't invent specific note names \u2014 just "
                "topics."),
        command("improve", "Suggest improvements", "sparkles", CommandMode::both,
                "Sharper phrasing, structure, missing details",
                "Review the following and suggest 3-5 specific improvements (clarity, structure, missing details). "
                "Format as a Markdown list. Do not rewrite \u2014 just list the suggestions."),
        command("translate", "Translate to English", "character.book.closed", CommandMode::both,
                "Translate to English (override target in input)",
                "Translate the following to English. Preserve Markdown formatting. Return only the translation, no "
                "preamble."),
    };
    return catalogue;
}

// Returns copies. For `document` this gives all five commands, for `selection` three: summarize,
// improve and translate. Passing `both` does not mean everything: it gives the same three, since
// the document-only entries do not match.
std::vector<CommandDefinition> commands(CommandMode mode) {
    std::vector<CommandDefinition> out;
    for (const CommandDefinition& command : commandCatalogue()) {
        if (command.mode == mode || command.mode == CommandMode::both) out.push_back(command);
    }
    return out;
}

}  // namespace ombrel
