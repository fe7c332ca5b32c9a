// Reading a text file that must be UTF-8, as notes are.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace ombrel::sys {

// Larger files are refused rather than loaded whole.
inline constexpr std::size_t kMaxTextFileBytes = std::size_t{64} << 20;

// Why a text file could not be read; what() is a readable description ("Permission denied", "Not a regular
// file", ...).
class FileReadError : public std::runtime_error {
public:
    enum class Reason {
        missing,         // nothing at the path, or a folder on the way is missing or no folder
        denied,          // no permission to reach or read it
        notRegularFile,  // a folder, pipe, socket or device
        tooLarge,        // over the size asked for
        notUtf8,         // read whole, but not strict UTF-8
        failed,          // any other failure of the system
    };

    FileReadError(Reason reason, const std::string& description)
        : std::runtime_error(description), reason_(reason) {}

    Reason reason() const noexcept { return reason_; }

private:
    Reason reason_;
};

// The whole content of the regular file at `path` (symbolic links followed), checked to be strict UTF-8.
// Folders, pipes and devices are refused without being opened for reading, so nothing blocks.
// Throws FileReadError.
std::string readUtf8File(const std::string& path, std::size_t maxBytes = kMaxTextFileBytes);

}  // namespace ombrel::sys
