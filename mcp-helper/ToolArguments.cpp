/*
 * Reads typed values out of one call's JSON arguments. The getters go through find and answer
 * nothing when the key is absent or its value has another kind, so callers handle both alike.
 * Numbers are bent rather than refused: fractions are cut off and values out of range are clamped.
 */
#include "mcp-helper/ToolArguments.h"

#include <cmath>
#include <limits>

namespace ombrel::mcp {

const Json* ToolArguments::find(std::string_view key) const {
    if (!arguments_.is_object()) return nullptr;
    auto at = arguments_.find(key);
    return at == arguments_.end() ? nullptr : &*at;
}

std::optional<std::string> ToolArguments::text(std::string_view key) const {
    const Json* value = find(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get_ref<const std::string&>();
}

std::optional<std::string> ToolArguments::nonEmptyText(std::string_view key) const {
    auto value = text(key);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> ToolArguments::integer(std::string_view key) const {
    using Limits = std::numeric_limits<std::int64_t>;
    const Json* value = find(key);
    if (!value) return std::nullopt;
    // Tested first because is_number_integer is true for unsigned values as well, and a signed
    // read would wrap those above the maximum.
    if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        return n > static_cast<std::uint64_t>(Limits::max()) ? Limits::max() : static_cast<std::int64_t>(n);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (!value->is_number_float()) return std::nullopt;
    // Cut toward zero: 2.9 gives 2 and -2.9 gives -2. The range tests must come before the cast,
    // which is undefined for a double that does not fit.
    const double d = std::trunc(value->get<double>());
    // 2^63 is the first double above the range; -2^63 itself is in it.
    if (std::isnan(d) || d < -0x1p63) return Limits::min();
    if (d >= 0x1p63) return Limits::max();
    return static_cast<std::int64_t>(d);
}

}  // namespace ombrel::mcp
