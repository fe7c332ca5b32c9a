#include "core/tools/ProposalQueue.h"

#include <sys/stat.h>

#include <exception>
#include <vector>

#include "core/sys/Clock.h"
#include "core/sys/PathUtil.h"
#include "core/sys/Utf8File.h"
#include "core/sys/VaultContainment.h"

namespace ombrel::tools {

namespace {

bool satisfiesExistence(const std::string& path, EditProposal::Kind kind) {
    struct stat info {};
    if (kind == EditProposal::Kind::create) return ::lstat(path.c_str(), &info) != 0;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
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

ProposalOutcome queueProposal(VaultList vaults, EditProposal::Kind kind, std::string_view pathArgument,
                              std::optional<std::string> content, EditProposal::Source source) {
    try {
        const std::string path = sys::expandingTilde(pathArgument);
        std::vector<std::string> roots;
        roots.reserve(vaults.size());
        for (const VaultIndex* vault : vaults) roots.push_back(vault->rootURL());
        const auto vault = sys::vaultContaining(path, roots);
        if (!vault) return NotInVault{path};
        if (!satisfiesExistence(path, kind)) return ExistenceRefused{path};

        EditProposal proposal;
        proposal.id = EditProposal::newId();
        proposal.kind = kind;
        proposal.path = path;
        if (kind != EditProposal::Kind::create) proposal.oldContent = currentContent(path);
        proposal.newContent = std::move(content);
        proposal.createdAt = sys::referenceNow();
        proposal.source = source;
        proposal.state = EditProposal::State::pending;
        vaults[*vault]->write([&](VaultStores& s) { s.proposals().insertProposal(proposal); });
        return Queued{proposal.id, path, *vault};
    } catch (const std::exception& e) {
        return InsertFailed{e.what()};
    } catch (...) {
        return InsertFailed{"unknown error"};
    }
}

}  // namespace ombrel::tools
