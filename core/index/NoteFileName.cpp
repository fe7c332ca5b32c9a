/*
 * Cuts names and extensions out of paths and tells from the extension whether a path is a note.
 * The returned views point into the caller's path, so they are valid only as long as its text.
 */
#include "core/index/NoteFileName.h"

#include <algorithm>

#include "core/sys/Text.h"

namespace ombrel {

namespace {

// Trailing slashes go first, so "a/b/" gives "b"; a lone "/" gives an empty component.
std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Position of the extension's dot in a component; a leading dot names a hidden file, not an extension.
std::size_t extensionDot(std::string_view component) {
    auto dot = component.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

}  // namespace

std::string_view NoteFileName::pathExtension(std::string_view path) {
    auto component = lastComponent(path);
    auto dot = extensionDot(component);
    return dot == std::string_view::npos ? std::string_view() : component.substr(dot + 1);
}

std::string_view NoteFileName::nameWithoutExtension(std::string_view path) {
    auto component = lastComponent(path);
    // With no extension the count is npos and substr keeps the whole component: ".md" stays ".md".
    return component.substr(0, extensionDot(component));
}

std::string_view NoteFileName::pathWithoutExtension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    // Such a dot lies in a folder name or starts a hidden file: "a.b/c" and "a/.md" come back
    // whole.
    if (dot == std::string_view::npos || dot <= nameStart) return path;
    return path.substr(0, dot);
}

bool NoteFileName::isMarkdownExtension(std::string_view extension) {
    auto lower = text::lowercased(extension);
    return std::find(markdownExtensions.begin(), markdownExtensions.end(), lower) != markdownExtensions.end();
}

bool NoteFileName::isNote(std::string_view path) { return isMarkdownExtension(pathExtension(path)); }

}  // namespace ombrel
