// Where both programs keep their data. Everything is derived from HOME alone, because MCP hosts start
// ParvaneMCP with a reduced environment and both programs must find the same folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrel::sys {

inline constexpr const char* kDefaultBundleId = OMBREL_BUNDLE_ID;

// HOME when it is absolute, otherwise the password database's home folder; none when neither is known.
std::optional<std::string> homeDirectory();

// CONFIG_ROOT, the app's settings folder: $XDG_CONFIG_HOME when it is absolute, else "$HOME/.config" ("/.config"
// when no home folder is known). Read at each call. Only the desktop app uses it: ParvaneMCP finds its data from
// HOME alone.
std::string configRoot();

// DATA_ROOT: "$HOME/.local/share". Throws std::runtime_error when no home folder is known.
std::string dataRoot();

// A bundle id names a folder: it must not be empty, ".", "..", nor contain "/" or NUL.
bool isValidBundleId(std::string_view id);

// The app's index folder: DATA_ROOT/<bundle id>/indexes.
std::string appIndexDirectory();

// The folder of the diagnostic logs and the installed helper: DATA_ROOT/Parvane.
std::string parvaneDirectory();

// The Flatpak per-app data folder of a bundle id: "$HOME/.var/app/<id>/data".
std::string flatpakDataRoot(std::string_view bundleId);

// ParvaneMCP's vault list file: "<Flatpak data folder>/<id>/vaults.json" when an item exists there (a sandboxed
// app wrote it), else "DATA_ROOT/<id>/vaults.json". Throws std::runtime_error when no home folder is known.
std::string helperVaultListPath(std::string_view bundleId);

// ParvaneMCP's index folder: "<Flatpak data folder>/<id>/indexes" when that folder exists, else
// "DATA_ROOT/<id>/indexes"; independent of where the vault list was found. Creates nothing. Throws
// std::runtime_error when no home folder is known.
std::string helperIndexDirectory(std::string_view bundleId);

// Creates `path` and its missing ancestors, each new folder with mode 0700 (existing ones are left as they
// are). Throws std::system_error on failure.
void createPrivateDirectories(const std::string& path);

}  // namespace ombrel::sys
