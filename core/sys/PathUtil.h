// Plain-text path helpers. Paths are UTF-8 byte strings with "/" separators.
#pragma once

#include <string>
#include <string_view>

namespace ombrel::sys {

// `path` made absolute against the current directory, without any other change.
std::string absolutePath(std::string_view path);

// Lexical standardisation: absolute, repeated "/" collapsed, "." and ".." removed, no trailing "/".
// Symbolic links are not resolved. "/a/b/../c/./d/" -> "/a/c/d".
std::string standardizePath(std::string_view path);

// The standardised path with symbolic links resolved: the real path of the deepest existing ancestor, joined
// with the remaining components. Works for paths that do not exist (yet).
std::string resolvedPath(std::string_view path);

// The path the operating system opens for `path`: the real path of the longest existing leading part of the
// text as written (so ".." after a symbolic link leaves the link's target, as the kernel does), joined with
// the rest and standardised. Works for paths that do not exist (yet).
std::string physicalPath(std::string_view path);

// The path of the file URL made from `path`: absolute, trailing "/" removed (except for "/" itself), and
// otherwise exactly as given ("." and ".." stay).
std::string fileURLPath(std::string_view path);

// `relative` appended to `directory` as path components: "/n" + "a/b.md" -> "/n/a/b.md", "/" + "a" -> "/a".
std::string appendingPathComponent(std::string_view directory, std::string_view relative);

// The last component of a standardised path ("" for "/").
std::string lastPathComponent(std::string_view path);

// Everything before the last component ("/" for a top-level entry).
std::string parentPath(std::string_view path);

// A leading "~" or "~/" becomes the home folder, "~name" that user's home folder; every other path, relative
// ones included, stays as written, and so does a path whose user is unknown.
std::string expandingTilde(std::string_view path);

// True when `path` is `root` itself or lies below it; components are compared whole, so "/n2" is not inside
// "/n". Both arguments are compared as given.
bool isInsideRoot(std::string_view path, std::string_view root);

// The part of `path` below `root` without a leading "/": "" for the root itself, and the whole `path` when it
// is not inside `root`. Both arguments are compared as given.
std::string pathRelativeTo(std::string_view path, std::string_view root);

}  // namespace ombrel::sys
