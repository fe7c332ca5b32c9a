// Path extensions as the editor's rules see them, for UTF-8 and UTF-16 paths alike. Only for core/editing.
#pragma once

#include <string_view>

namespace ombrel::editing {

// The last path component's text after its last "." ("" when there is none); a leading dot names a hidden file,
// not an extension.
template <class Char>
std::basic_string_view<Char> pathExtension(std::basic_string_view<Char> path) {
    while (path.size() > 1 && path.back() == Char('/')) path.remove_suffix(1);
    auto slash = path.rfind(Char('/'));
    auto name = slash == std::basic_string_view<Char>::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind(Char('.'));
    return dot == std::basic_string_view<Char>::npos || dot == 0 ? std::basic_string_view<Char>() : name.substr(dot + 1);
}

// The path without "." and its extension: "a/b.c.md" -> "a/b.c".
template <class Char>
std::basic_string_view<Char> withoutPathExtension(std::basic_string_view<Char> path) {
    auto extension = pathExtension(path);
    if (extension.empty()) return path;
    return path.substr(0, static_cast<std::size_t>(extension.data() - path.data()) - 1);
}

}  // namespace ombrel::editing
