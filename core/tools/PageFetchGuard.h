// What both programs check before a page goes to the outside reader service, and how they cap its content.
// The reader makes the connection, so names stay unresolved: only what the URL itself says is judged.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::tools::PageFetchGuard {

inline constexpr std::size_t kMaxURLBytes = 4096;

// The text trimmed of white space and line breaks when it is a URL we may hand to the reader: scheme exactly
// "http" or "https" as written, parsable, no user name or password, a host that sys::isInternalHost does not
// refuse (this machine, private and special-purpose addresses in any form), and at most kMaxURLBytes. None
// otherwise. The page fetcher holds the reader's redirects to the same host rule. Throws std::runtime_error when
// libcurl, which parses the URL, cannot be loaded.
std::optional<std::string> validatedURL(std::string_view text);

// The byte offset after the first `count` user-perceived characters, or none when the text has no more than
// that. Only a prefix is examined, grown until it settles the question, so a large page costs little.
std::optional<std::size_t> cutAtCharacters(std::string_view text, std::size_t count);

}  // namespace ombrel::tools::PageFetchGuard
