// The jump-to-line bar's text rules. Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::editing::JumpRules {

// The whole text as a decimal integer: an optional ASCII "+" or "-", then one or more ASCII digits and nothing
// else, within the signed 64-bit range. None otherwise (digits of other scripts do not parse). The caller ignores
// values below 1 and jumps to min(value, line count).
std::optional<int64_t> parseJumpLine(std::u16string_view text);

// The characters of the Unicode number categories (Nd, Nl, No: digits of any script, "½", Roman numerals), in
// order; everything else is dropped. The field keeps only these.
std::u16string filterLineDigits(std::u16string_view text);

}  // namespace ombrel::editing::JumpRules
