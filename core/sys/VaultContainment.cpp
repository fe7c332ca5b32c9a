#include "core/sys/VaultContainment.h"

#include "core/sys/PathUtil.h"
#include "core/sys/Unicode.h"

namespace ombrel::sys {

namespace {

// Linux file names need not be UTF-8; such names are compared byte for byte.
std::string comparable(const std::string& path) { return isValidUtf8(path) ? nfc(path) : path; }

}  // namespace

std::optional<std::size_t> vaultContaining(std::string_view path, std::span<const std::string> roots) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string lexical = comparable(standardizePath(path));
    const std::string physical = comparable(physicalPath(path));
    for (std::size_t i = 0; i < roots.size(); ++i) {
        if (isInsideRoot(lexical, comparable(standardizePath(roots[i]))) &&
            isInsideRoot(physical, comparable(physicalPath(roots[i]))))
            return i;
    }
    return std::nullopt;
}

}  // namespace ombrel::sys
