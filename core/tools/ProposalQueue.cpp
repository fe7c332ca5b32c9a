#include "core/tools/ProposalQueue.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>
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

// The names of `path` below `root`, both standardised the same way and `path` inside `root`: the root's own
// names are the user's choice and stay out of the rule.
std::vector<std::string_view> namesBelow(std::string_view path, std::string_view root) {
    auto names = [](std::string_view text) {
        std::vector<std::string_view> out;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find('/', at), text.size());
            if (end > at) out.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return out;
    };
    auto below = names(path);
    const std::size_t skipped = std::min(names(root).size(), below.size());
    below.erase(below.begin(), below.begin() + static_cast<std::ptrdiff_t>(skipped));
    return below;
}

// The control character (U+0000-U+001F, U+007F-U+009F) that starts at byte `i` of `text`, with its length in
// bytes, if one does.
std::optional<std::pair<char32_t, std::size_t>> controlAt(std::string_view text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return std::pair{char32_t{byte}, std::size_t{1}};
    if (byte == 0xC2 && i + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (next >= 0x80 && next <= 0x9F) return std::pair{char32_t{next}, std::size_t{2}};  // U+0080-U+009F
    }
    return std::nullopt;
}

std::optional<char32_t> controlCharacter(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i)
        if (const auto found = controlAt(name, i)) return found->first;
    return std::nullopt;
}

std::string codePoint(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(c));
    return text;
}

// The path with each control character written as "\uXXXX", so that the reply shows where it is.
std::string visible(std::string_view path) {
    std::string out;
    for (std::size_t i = 0; i < path.size();) {
        if (const auto found = controlAt(path, i)) {
            out += "\\u" + codePoint(found->first);
            i += found->second;
        } else {
            out += path[i++];
        }
    }
    return out;
}

// Why no proposal may name `path` (standardised, inside `root`), if it may not.
std::optional<std::string> refusal(const std::string& path, const std::string& root) {
    for (const std::string_view name : namesBelow(path, sys::standardizePath(root)))
        if (const auto c = controlCharacter(name))
            return "Error: a file or folder name in the path holds a control character (U+" + codePoint(*c) +
                   "): " + visible(path);
    // As written and as the operating system resolves it: a link may lead into the folder.
    const auto inGitFolder = [](std::string_view p, std::string_view r) {
        const auto names = namesBelow(p, r);
        return std::find(names.begin(), names.end(), ".git") != names.end();
    };
    if (inGitFolder(path, sys::standardizePath(root)) || inGitFolder(sys::physicalPath(path), sys::physicalPath(root)))
        return "Error: path is inside a .git folder, where a change could make git run code: " + path;
    return std::nullopt;
}

}  // namespace

ProposalOutcome queueProposal(VaultList vaults, EditProposal::Kind kind, std::string_view pathArgument,
                              std::optional<std::string> content, EditProposal::Source source) {
    try {
        std::string path = sys::expandingTilde(pathArgument);
        // Standardised before anything is checked, so that what was checked is what is stored and later written:
        // "V/sub/../a.md" is "V/a.md", and "V/../v9/a.md" belongs to the vault at "v9" if to any.
        if (path.starts_with('/')) path = sys::standardizePath(path);
        std::vector<std::string> roots;
        roots.reserve(vaults.size());
        for (const VaultIndex* vault : vaults) roots.push_back(vault->rootURL());
        const auto vault = sys::vaultContaining(path, roots);
        if (!vault) return NotInVault{path};
        if (auto refused = refusal(path, roots[*vault])) return PathRefused{std::move(*refused)};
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
