#include "mcp-helper/ProposalTools.h"

#include <pwd.h>
#include <sys/stat.h>

#include <exception>
#include <optional>
#include <vector>

#include "core/index/VaultIndex.h"
#include "core/sys/Clock.h"
#include "core/sys/DataPaths.h"
#include "core/sys/Utf8File.h"
#include "mcp-helper/ToolReply.h"

namespace ombrel::mcp {

// What sets the three tools apart.
struct ProposalTools::Rule {
    EditProposal::Kind kind;
    const char* contentKey;  // none for delete_note
    const char* contentError;
    bool mustExist;
    const char* existenceError;
    const char* queuedWords;
    const char* closingText;
};

namespace {

const ProposalTools::Rule kApplyEdit = {
    EditProposal::Kind::edit,
    "new_content",
    "Error: 'new_content' is required",
    true,
    "Error: file does not exist (use create_note for new files): ",
    "Edit proposal queued (id: ",
    ").\n\nThe user must open Parvane and accept the change before any file is modified. Ombrel never "
    "auto-applies "
    "edits from external agents.\n\nPath: ",
};
const ProposalTools::Rule kCreateNote = {
    EditProposal::Kind::create,
    "content",
    "Error: 'content' is required",
    false,
    "Error: file already exists (use apply_edit instead): ",
    "Create proposal queued (id: ",
    ").\n\nThe user must open Parvane and accept before the file is created. Ombrel never auto-creates files "
    "from "
    "external agents.\n\nPath: ",
};
const ProposalTools::Rule kDeleteNote = {
    EditProposal::Kind::del,
    nullptr,
    nullptr,
    true,
    "Error: file does not exist: ",
    "Delete proposal queued (id: ",
    ").\n\nThe user must open Parvane and accept before the file is removed. Ombrel never auto-deletes files "
    "from "
    "external agents.\n\nPath: ",
};

std::optional<std::string> homeOfUser(const std::string& name) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return std::nullopt;
    return std::string(found->pw_dir);
}

// An edit or a removal needs a regular file (symbolic links followed); a new note needs a free name, and a
// dangling symbolic link is not one, since creating the note would write wherever it points.
bool satisfiesExistence(const std::string& path, bool mustExist) {
    struct stat info {};
    if (mustExist) return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    return ::lstat(path.c_str(), &info) != 0;
}

// The note's text as it is now; empty when it cannot be read as UTF-8 text.
std::string currentContent(const std::string& path) {
    try {
        return sys::readUtf8File(path);
    } catch (...) {
        return "";
    }
}

}  // namespace

std::string ProposalTools::expandingTilde(std::string_view path) {
    if (!path.starts_with('~')) return std::string(path);
    const std::size_t slash = path.find('/');
    const std::string_view user =
        path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    const std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    const auto home = user.empty() ? sys::homeDirectory() : homeOfUser(std::string(user));
    if (!home) return std::string(path);
    // The home folder's own trailing "/" is not doubled.
    std::string expanded = *home;
    if (!rest.empty() && expanded.ends_with('/')) expanded.pop_back();
    return expanded + std::string(rest);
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
    if (!pathArgument) return toolError("Error: 'path' is required");
    std::optional<std::string> content;
    if (rule.contentKey) {
        content = arguments.text(rule.contentKey);
        if (!content) return toolError(rule.contentError);
    }

    const std::string path = expandingTilde(*pathArgument);
    const auto vault = vaults_.vaultContaining(path);
    if (!vault) return toolError("Error: path is not inside any open Parvane vault: " + path);
    if (!satisfiesExistence(path, rule.mustExist)) return toolError(rule.existenceError + path);

    EditProposal proposal;
    proposal.id = EditProposal::newId();
    proposal.kind = rule.kind;
    proposal.path = path;
    if (rule.kind != EditProposal::Kind::create) proposal.oldContent = currentContent(path);
    proposal.newContent = content;
    proposal.createdAt = sys::referenceNow();
    proposal.source = EditProposal::Source::mcp;
    proposal.state = EditProposal::State::pending;
    try {
        // The pool's writer waits a few seconds for the app's write lock before it gives up.
        vaults_.index(*vault).write([&](VaultStores& s) { s.proposals().insertProposal(proposal); });
    } catch (const std::exception& e) {
        return toolError(std::string("Error inserting proposal: ") + e.what());
    } catch (...) {
        return toolError("Error inserting proposal: unknown error");
    }
    return toolReply(rule.queuedWords + proposal.id + rule.closingText + path +
                     "\nVault: " + vaults_.rootPath(*vault));
}

}  // namespace ombrel::mcp
