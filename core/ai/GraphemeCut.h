// Cutting a text to a number of user-perceived characters, never inside one.
#pragma once

#include <cstddef>
#include <string_view>

namespace ombrel::ai {

// The first `limit` grapheme clusters of `utf8` (all of it when it is shorter).
std::string_view firstGraphemes(std::string_view utf8, std::size_t limit);

}  // namespace ombrel::ai
