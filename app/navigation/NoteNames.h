// How a link names a note when its bare name is not unique: by its vault-relative path without the extension.
#pragma once

#include <string_view>

namespace ombrel {

// "projects/Thorium.md" -> "projects/Thorium"; only the last component's last extension goes, and a name that
// starts with its only dot (".hidden") keeps it.
inline std::string_view pathWithoutExtension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || dot <= nameStart) return path;
    return path.substr(0, dot);
}

}  // namespace ombrel
