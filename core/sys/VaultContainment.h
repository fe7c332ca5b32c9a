// Which open vault a path lies in: the one test shared by the note resources, the proposal tools and the app.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ombrel::sys {

// Index of the first of `roots` that contains `path`, or none. A root contains a path when the path is the
// root itself or lies below it, compared by whole components under canonical equivalence, twice: on the
// standardised texts, and on the paths the operating system would open (symbolic links resolved), so a link
// inside a vault cannot lead out of it. A path that is relative or holds a NUL byte lies in no vault.
std::optional<std::size_t> vaultContaining(std::string_view path, std::span<const std::string> roots);

}  // namespace ombrel::sys
