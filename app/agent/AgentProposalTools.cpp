// create_note, apply_edit and delete_note of the agent: each queues one pending proposal through the shared
// proposal road and words the outcome in the agent's texts.
#include "app/agent/AgentTools.h"

#include "app/platform/CoreConversions.h"
#include "core/index/VaultIndex.h"
#include "core/tools/ProposalQueue.h"

#include <QUuid>

namespace ombrel::agent {
namespace {

// What sets the three tools apart.
struct Rule {
    EditProposal::Kind kind;
    const char* contentKey;  // none for delete_note
    const char* argumentError;
    // The refused path is appended, so the text ends in a colon and a space.
    const char* existenceError;
    // The new proposal's id goes between these words and `closingText`; the two must read as one
    // sentence around it.
    const char* queuedWords;
    const char* closingText;
    const char* snippet;
};

// The values go by position, and six of the seven fields share one type, so the compiler would not
// notice two swapped texts.
const Rule kCreateNote = {
    EditProposal::Kind::create,
    "content",
    "Error: 'path' and 'content' required",
    "Error: file already exists (use apply_edit instead): ",
    "Create proposal queued (id: ",
    ") \u2014 the user will see a diff and accept or reject.",
    "Pending new note",
};
const Rule kApplyEdit = {
    EditProposal::Kind::edit,
    "new_content",
    "Error: 'path' and 'new_content' required",
    "Error: file does not exist (use create_note for new files): ",
    "Edit proposal queued (id: ",
    "). The user will see it as a diff in the editor and must accept (Ctrl+Return) or reject (Ctrl+Backspace) "
    "before any file is changed.",
    "Pending edit",
};
const Rule kDeleteNote = {
    EditProposal::Kind::del,
    nullptr,
    "Error: 'path' required",
    "Error: file does not exist: ",
    "Delete proposal queued (id: ",
    ") \u2014 user must accept before the file is removed.",
    "Pending deletion",
};

ToolResult failure(const std::string& text) { return {toQString(text), true, {}}; }

// Shared by all three tools: checks the arguments, queues the proposal and turns each possible
// outcome into text. Only a queued proposal gives a result that is no error, and it cites the note
// once.
ToolResult propose(const tools::ToolInput& input, const Vaults& vaults, const Rule& rule) {
    const auto path = input.nonEmptyText("path");
    std::optional<std::string> content;
    // Read with `text`, unlike the path: an empty string passes as content, so a note may be
    // created empty or emptied. Only missing content is refused below.
    if (rule.contentKey) content = input.text(rule.contentKey);
    // For delete_note `contentKey` is null, so content is neither read nor asked for and goes on
    // as an empty optional.
    if (!path || (rule.contentKey && !content)) return failure(rule.argumentError);

    std::vector<const VaultIndex*> list;
    for (const auto& vault : vaults) list.push_back(vault.get());
    const auto outcome = tools::queueProposal(list, rule.kind, *path, std::move(content), EditProposal::Source::inapp);

    // The outcomes are tested one by one. The last is taken with std::get, which throws if the
    // variant holds anything else, so an outcome added later needs its own branch before it.
    if (const auto* queued = std::get_if<tools::Queued>(&outcome)) {
        return {toQString(rule.queuedWords + queued->id + rule.closingText),
                false,
                {Citation{QUuid::createUuid(), toQString(queued->path), QString::fromUtf8(rule.snippet)}}};
    }
    if (const auto* outside = std::get_if<tools::NotInVault>(&outcome))
        return failure("Error: path is not inside any open vault: " + outside->path);
    if (const auto* refused = std::get_if<tools::ExistenceRefused>(&outcome))
        return failure(rule.existenceError + refused->path);
    if (const auto* refused = std::get_if<tools::Refused>(&outcome)) return failure(refused->message);
    return failure("Error inserting proposal: " + std::get<tools::InsertFailed>(outcome).description);
}

}  // namespace

ToolResult createNote(const tools::ToolInput& input, const Vaults& vaults) { return propose(input, vaults, kCreateNote); }
ToolResult applyEdit(const tools::ToolInput& input, const Vaults& vaults) { return propose(input, vaults, kApplyEdit); }
ToolResult deleteNote(const tools::ToolInput& input, const Vaults& vaults) { return propose(input, vaults, kDeleteNote); }

}  // namespace ombrel::agent
