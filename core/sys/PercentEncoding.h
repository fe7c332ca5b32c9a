// Percent encoding of file paths inside URIs. Paths are byte strings: encoding works on bytes and decoding
// yields bytes, so a file name that is not UTF-8 survives the round trip.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrel::sys {

// The punctuation a URI path may carry as it is (RFC 3986).
inline constexpr std::string_view kURIPathPunctuation = "-._~!$&'()*+,;=:@/";

// Keeps ASCII letters, digits and `keptPunctuation` as they are and writes every other byte as %XX with
// upper-case hex digits. Callers with a narrower or wider set than a URI path's pass their own punctuation.
std::string percentEncodePath(std::string_view path, std::string_view keptPunctuation = kURIPathPunctuation);

// Replaces every %XX escape by its byte. None when an escape is malformed ("%", "%4", "%zz").
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace ombrel::sys
