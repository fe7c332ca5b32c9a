// LLM errors as the agent panel words them (the key check words some of them its own way, see KeyValidator).
#pragma once

#include "app/agent/LlmTypes.h"

#include <QString>

#include <optional>

namespace ombrel {

// The whole seconds of a retry delay; none for a missing, negative or non-finite delay, or one outside the
// 64-bit integer range.
std::optional<qint64> wholeRetrySeconds(std::optional<double> delay);

// The panel's one line for `error`, e.g. "Rate limited. Try again in 12s.".
QString userMessage(const LlmError& error);

// What the agent panel and the inline command say of a reply cut off (LlmStreamEnd::cutOff), under what arrived.
inline constexpr const char* kCutOffText = "The reply was cut off before it ended.";

}  // namespace ombrel
