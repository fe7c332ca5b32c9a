/*
 * Runs the three writing tools through one shared path, propose, which a Rule steers with the
 * proposal's kind, its content argument and its reply texts. propose checks the arguments, hands
 * them to tools::queueProposal and turns whichever outcome comes back into a reply or a tool
 * error. To change what one tool says, edit its Rule; to change how all of them work, edit
 * propose.
 */
#include "mcp-helper/ProposalTools.h"

#include <optional>
#include <variant>

#include "core/sys/PathUtil.h"
#include "core/tools/ProposalQueue.h"
#include "mcp-helper/ToolReply.h"

namespace ombrel::mcp {

// What sets the three tools apart.
struct ProposalTools::Rule {
    EditProposal::Kind kind;
    // When null, propose neither reads nor demands content and leaves contentError alone.
    const char* contentKey;  // none for delete_note
    const char* contentError;
    // A prefix: the refused path is appended directly, so it ends in a colon and a space. The same
    // field serves a file that is missing and, for create_note, one that exists.
    const char* existenceError;
    const char* queuedWords;
    // Follows the proposal's id, so it begins by closing the bracket that queuedWords opened, and
    // ends where the path goes.
    const char* closingText;
    const char* acceptedPaths;  // which paths the tool takes, told when it refuses one
};

namespace {

// Begins with a line feed because it is appended straight after the refused path.
constexpr const char* kNotePaths =
    "\n'path' takes the note's absolute path, or its path relative to its vault as the other tools show it.";
constexpr const char* kNewNotePaths = "\n'path' takes an absolute path inside one of the open vaults.";

// Values match the fields of Rule by position. Six of the seven are const char*, so two swapped
// texts would still compile.
const ProposalTools::Rule kApplyEdit = {
    EditProposal::Kind::edit,
    "new_content",
    "Error: 'new_content' is required",
    "Error: file does not exist (use create_note for new files): ",
    "Edit proposal queued (id: ",
    ").\n\nThe user must open Ombrel and accept the change before any file is modified. Ombrel never "
    "auto-applies "
    "edits from external agents.\n\nPath: ",
    kNotePaths,
};
const ProposalTools::Rule kCreateNote = {
    EditProposal::Kind::create,
    "content",
    "Error: 'content' is required",
    "Error: file already exists (use apply_edit instead): ",
    "Create proposal queued (id: ",
    ").\n\nThe user must open Ombrel and accept before the file is created. Ombrel never auto-creates files "
    "from "
    "external agents.\n\nPath: ",
    kNewNotePaths,
};
const ProposalTools::Rule kDeleteNote = {
    EditProposal::Kind::del,
    nullptr,
    nullptr,
    "Error: file does not exist: ",
    "Delete proposal queued (id: ",
    ").\n\nThe user must open Ombrel and accept before the file is removed. Ombrel never auto-deletes files "
    "from "
    "external agents.\n\nPath: ",
    kNotePaths,
};

}  // namespace

std::string ProposalTools::expandingTilde(std::string_view path) {
    return sys::expandingTilde(path);
}

Json ProposalTools::applyEdit(const ToolArguments& arguments) const {
    return propose(arguments, kApplyEdit);
}
Json ProposalTools::createNote(const ToolArguments& arguments) const {
    return propose(arguments, kCreateNote);
}
Json ProposalTools::deleteNote(const ToolArguments& arguments) const {
    return propose(arguments, kDeleteNote);
}

Json ProposalTools::propose(const ToolArguments& arguments, const Rule& rule) const {
    const auto pathArgument = arguments.nonEmptyText("path");
    if (!pathArgument) return toolError(textArgumentError(arguments, "path", "Error: 'path' is required"));
    std::optional<std::string> content;
    // For delete_note the content stays nullopt, and that is what is queued.
    if (rule.contentKey) {
        content = arguments.text(rule.contentKey);
        if (!content) return toolError(textArgumentError(arguments, rule.contentKey, rule.contentError));
    }

    const auto outcome =
        tools::queueProposal(vaults_.list(), rule.kind, *pathArgument, std::move(content), EditProposal::Source::mcp);
    // With id "7" an edit reads "Edit proposal queued (id: 7).", then the closing text, the path
    // and the vault. queued->vault is a position in vaults_, which holds because list() has the
    // same order.
    if (const auto* queued = std::get_if<tools::Queued>(&outcome))
        return toolReply(rule.queuedWords + queued->id + rule.closingText + queued->path +
                         "\nVault: " + vaults_.rootPath(queued->vault));
    if (const auto* outside = std::get_if<tools::NotInVault>(&outcome))
        return toolError("Error: path is not inside any open Ombrel vault: " + outside->path + rule.acceptedPaths);
    if (const auto* refused = std::get_if<tools::ExistenceRefused>(&outcome))
        return toolError(rule.existenceError + refused->path);
    if (const auto* refused = std::get_if<tools::Refused>(&outcome)) return toolError(refused->message);
    // InsertFailed is taken without a test, so std::get would throw for any other outcome: a new
    // alternative needs its own branch above.
    return toolError("Error inserting proposal: " + std::get<tools::InsertFailed>(outcome).description);
}

}  // namespace ombrel::mcp
