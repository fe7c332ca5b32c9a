/*
 * Words each kind of LLM error as one line of text, with retry delays first reduced to whole
 * seconds that are fit to show.
 */
#include "app/agent/LlmErrorText.h"

#include <cmath>

namespace ombrel {

// Fractions are cut, not rounded: 12.9 gives 12 and 0.4 gives 0. A delay of -0.5 is refused,
// although cutting it would give 0.
std::optional<qint64> wholeRetrySeconds(std::optional<double> delay) {
    // 2^63 is exactly representable; every double below it truncates into range.
    if (!delay || !std::isfinite(*delay) || *delay < 0 || *delay >= 9223372036854775808.0) return std::nullopt;
    return static_cast<qint64>(std::trunc(*delay));
}

QString userMessage(const LlmError& error) {
    // One overload for each case of the error variant; a case added there without an overload here
    // stops the build at std::visit.
    struct Wording {
        QString operator()(const LlmError::RateLimited& e) const {
            if (const std::optional<qint64> seconds = wholeRetrySeconds(e.retryAfter))
                return QStringLiteral("Rate limited. Try again in %1s.").arg(*seconds);
            return QStringLiteral("Rate limited. Try again in a moment.");
        }
        QString operator()(const LlmError::ProviderUnavailable& e) const {
            return QStringLiteral("Anthropic returned status %1. Try again later.").arg(e.status);
        }
        QString operator()(const LlmError::Transport& e) const { return QStringLiteral("Network error: ") + e.text; }
        QString operator()(const LlmError::Decoding& e) const {
            return QStringLiteral("Response decoding error: ") + e.text;
        }
        // The API's own message is shown unchanged, and its type is not.
        QString operator()(const LlmError::ApiError& e) const { return e.message; }
        QString operator()(const LlmError::Unauthorized&) const {
            return QStringLiteral("Anthropic rejected the API key. Re-enter it from the panel or Settings.");
        }
    };
    return std::visit(Wording{}, error.value);
}

}  // namespace ombrel
