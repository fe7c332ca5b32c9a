#pragma once

#include <string>
#include <string_view>

namespace ombrel::sys {

// Replaces the file at `path` with `data` atomically: a temporary file in the same folder is written, synced
// and renamed over the target, so readers see the old or the new content, never a mix. Throws
// std::system_error on failure and leaves no temporary file behind.
void writeFileAtomically(const std::string& path, std::string_view data, unsigned mode = 0600);

// Reads a whole file. Throws std::system_error on failure.
std::string readFile(const std::string& path);

}  // namespace ombrel::sys
