#pragma once

#include <string>
#include <string_view>

namespace ombrel::sys {

// SHA-256 of the bytes, as 64 lowercase hexadecimal digits.
std::string sha256Hex(std::string_view bytes);
// The first `count` bytes of the digest, as lowercase hexadecimal (2 * count digits).
std::string sha256HexPrefix(std::string_view bytes, std::size_t count);

}  // namespace ombrel::sys
