#include "core/tools/ProposalQueue.h"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <span>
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

// The note's text as it is now, or why it cannot be the old text of a proposal.
std::variant<std::string, Refused> currentContent(const std::string& path) {
    try {
        return sys::readUtf8File(path);
    } catch (const sys::FileReadError& e) {
        if (e.reason() == sys::FileReadError::Reason::notUtf8)
            return Refused{"Error: the note is not UTF-8 text: " + path};
        return Refused{std::string("Error: the note cannot be read (") + e.what() + "): " + path};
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

// A character no name may hold: a control character (U+0000-U+001F, U+007F-U+009F) or a format character
// (general category Cf: bidirectional controls, zero-width characters, tags), which change how a name reads
// without showing. The zero-width non-joiner and joiner are spelling, not disguise: Persian and Indic words and
// emoji sequences hold them.
struct HiddenCharacter {
    char32_t c;
    bool control;
};

// The hidden character that starts at byte `i` of `text`, with its length in bytes, if one does. Bytes that are
// not UTF-8 are left to the file system, one at a time.
std::optional<std::pair<HiddenCharacter, std::size_t>> hiddenAt(std::string_view text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return std::pair{HiddenCharacter{byte, true}, std::size_t{1}};
    if (byte < 0x80) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    auto at = static_cast<int32_t>(i);
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) return std::nullopt;
    const auto width = static_cast<std::size_t>(at) - i;
    if (c >= 0x80 && c <= 0x9F) return std::pair{HiddenCharacter{static_cast<char32_t>(c), true}, width};
    if (u_charType(c) == U_FORMAT_CHAR && c != 0x200C && c != 0x200D) return std::pair{HiddenCharacter{static_cast<char32_t>(c), false}, width};
    return std::nullopt;
}

std::optional<HiddenCharacter> hiddenCharacter(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i)
        if (const auto found = hiddenAt(name, i)) return found->first;
    return std::nullopt;
}

std::string codePoint(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(c));
    return text;
}

// The path with each hidden character written as "\uXXXX" ("\UXXXXXXXX" beyond U+FFFF), so that the reply
// shows where it is and reads in its true order.
std::string visible(std::string_view path) {
    std::string out;
    for (std::size_t i = 0; i < path.size();) {
        if (const auto found = hiddenAt(path, i)) {
            const std::string hex = codePoint(found->first.c);
            out += hex.size() > 4 ? "\\U" + std::string(8 - hex.size(), '0') + hex : "\\u" + hex;
            i += found->second;
        } else {
            out += path[i++];
        }
    }
    return out;
}

// Why no proposal may name `path` (standardised, inside `root`), if it may not.
std::optional<std::string> refusal(const std::string& path, const std::string& root) {
    for (const std::string_view name : namesBelow(path, sys::standardizePath(root))) {
        if (const auto hidden = hiddenCharacter(name))
            return std::string("Error: a file or folder name in the path holds a ") +
                   (hidden->control ? "control" : "format") + " character (U+" + codePoint(hidden->c) +
                   "): " + visible(path);
        // Such a proposal could only fail once the user accepts it.
        if (name.size() > NAME_MAX)
            return "Error: a file or folder name in the path is longer than the file system allows (" +
                   std::to_string(NAME_MAX) + " bytes): " + path;
    }
    if (path.size() >= PATH_MAX)
        return "Error: the path is longer than the file system allows (" + std::to_string(PATH_MAX - 1) +
               " bytes): " + path;
    // As written and as the operating system resolves it: a link may lead into the folder.
    const auto inGitFolder = [](std::string_view p, std::string_view r) {
        const auto names = namesBelow(p, r);
        return std::find(names.begin(), names.end(), ".git") != names.end();
    };
    if (inGitFolder(path, sys::standardizePath(root)) || inGitFolder(sys::physicalPath(path), sys::physicalPath(root)))
        return "Error: path is inside a .git folder, where a change could make git run code: " + path;
    return std::nullopt;
}

// A path relative to a vault, as the tools show a note when one vault is open (and the backlinks always): the
// note's absolute path in the first vault that holds such a note, both as written and as the operating system
// resolves it, so that ".." or a link leads out of none; else the path unchanged, which lies in no vault.
std::string inVaultOf(const std::string& relative, const std::vector<std::string>& roots, EditProposal::Kind kind) {
    for (const std::string& root : roots) {
        std::string path = sys::standardizePath(sys::appendingPathComponent(root, relative));
        if (sys::vaultContaining(path, std::span(&root, 1)) && satisfiesExistence(path, kind)) return path;
    }
    return relative;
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
        if (!path.starts_with('/') && kind != EditProposal::Kind::create) path = inVaultOf(path, roots, kind);
        const auto vault = sys::vaultContaining(path, roots);
        if (!vault) return NotInVault{path};
        if (auto refused = refusal(path, roots[*vault])) return Refused{std::move(*refused)};
        if (!satisfiesExistence(path, kind)) return ExistenceRefused{path};

        EditProposal proposal;
        proposal.id = EditProposal::newId();
        proposal.kind = kind;
        proposal.path = path;
        if (kind != EditProposal::Kind::create) {
            auto current = currentContent(path);
            if (auto* refused = std::get_if<Refused>(&current)) return std::move(*refused);
            proposal.oldContent = std::move(std::get<std::string>(current));
        }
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
