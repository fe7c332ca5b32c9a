// Percent encoding of file paths inside URIs. Paths are byte strings: encoding works on bytes and decoding
// yields bytes, so a file name that is not UTF-8 survives the round trip.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrel::sys {

// Keeps the characters a URI path may carry as they are (A-Z a-z 0-9 - . _ ~ ! $ & ' ( ) * + , ; = : @ /)
// and writes every other byte as %XX with upper-case hex digits.
std::string percentEncodePath(std::string_view path);

// Replaces every %XX escape by its byte. None when an escape is malformed ("%", "%4", "%zz").
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace ombrel::sys
