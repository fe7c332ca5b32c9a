// The inline AI commands a user can pick from the popover: five fixed entries, each an instruction to the model
// followed by the text it works on.
#pragma once

#include <QString>

#include <vector>

namespace ombrel {

// What a command works on: the selection, the whole document, or either.
enum class CommandMode { selection, document, both };

struct CommandDefinition {
    QString id;
    QString title;
    QString symbol;  // a name of the symbol table
    QString summary;
    QString promptTemplate;  // the instruction, then "\n\n{context}"
    CommandMode mode = CommandMode::both;

    friend bool operator==(const CommandDefinition&, const CommandDefinition&) = default;
};

// The five commands, in the order the popover shows them.
const std::vector<CommandDefinition>& commandCatalogue();
// The commands offered for `mode`: those of that mode or of both, in catalogue order.
std::vector<CommandDefinition> commands(CommandMode mode);

}  // namespace ombrel
