// The road of the writing tools of both programs: the path an agent gave, the vault that holds it, the existence
// rule of the change's kind, the note's current text, and one pending proposal inserted in that vault's index.
// Nothing here touches a note; each program words the outcome its own way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/index/EditProposal.h"
#include "core/tools/NoteLookups.h"

namespace ombrel::tools {

struct Queued {
    std::string id;     // the proposal's upper-case UUID
    std::string path;   // the path as expanded and standardised: the one stored
    std::size_t vault;  // its position in the vault list
};
struct NotInVault {
    std::string path;
};
// A proposal that may not be made. A place no proposal may name: a file or folder name below the vault's root
// holding a control or format character (bidirectional controls can make "x<U+202E>gnp.md" read as "xdm.png"),
// a name or a path longer than the file system takes, or anything inside a `.git` folder of the vault (git runs
// what its hooks hold). Or an edit or a deletion of a note whose text cannot be read as UTF-8: its review would
// show nothing of what the change replaces. `message` is the whole reply, the same in both programs.
struct Refused {
    std::string message;
};
// An edit or a deletion of something that is not a regular file, or a new note where something already is.
struct ExistenceRefused {
    std::string path;
};
struct InsertFailed {
    std::string description;
};

using ProposalOutcome = std::variant<Queued, NotInVault, ExistenceRefused, InsertFailed, Refused>;

// Expands a leading "~" or "~user" of `pathArgument` and standardises an absolute result ("." and ".." resolved,
// doubled and trailing "/" removed), so that the path checked is the path stored and later written; takes a
// relative path of an edit or a deletion as relative to the first vault holding a regular file there (inside the
// vault as written and as resolved), and any other relative path stays as written and lies in no vault; finds the first vault holding the path both as written and as
// the operating system resolves it (sys::vaultContaining); refuses the places Refused names, as written and
// as resolved; applies the existence rule (an edit or a deletion needs a regular file, symbolic links followed;
// a new note needs nothing at all at the path, since a dangling link counts: writing the note would follow it);
// reads the old content of an edit or a deletion strictly as UTF-8 (refused when that fails); and inserts a
// pending proposal from `source` with `content` as its new content, in one write block (which waits a few seconds
// for another process's write lock). Never throws.
ProposalOutcome queueProposal(VaultList vaults, EditProposal::Kind kind, std::string_view pathArgument,
                              std::optional<std::string> content, EditProposal::Source source);

}  // namespace ombrel::tools
