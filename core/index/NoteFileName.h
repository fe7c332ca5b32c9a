// What makes a file a note. The scan, the folder trees and link resolution share this one rule.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace ombrel {

struct NoteFileName {
    // Lower case; compared with a file's lower-cased path extension.
    static constexpr std::array<std::string_view, 8> markdownExtensions = {"md",  "markdown", "mdown", "mkd",
                                                                           "mkdn", "mdwn",    "mdx",   "txt"};

    // True when the lower-cased path extension of `path` is one of `markdownExtensions`.
    static bool isNote(std::string_view path);
    static bool isMarkdownExtension(std::string_view extension);
    // The text after the last "." of the last path component ("" when there is none); case kept.
    static std::string_view pathExtension(std::string_view path);
    // The last path component without its extension: "a/b.c.md" -> "b.c".
    static std::string_view nameWithoutExtension(std::string_view path);
    // The path without its last component's extension: "projects/Thorium.md" -> "projects/Thorium", the form a
    // link uses when a bare name is not unique.
    static std::string_view pathWithoutExtension(std::string_view path);
};

}  // namespace ombrel
