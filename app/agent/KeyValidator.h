// Checks a candidate API key with one minimal real request before anything stores it, and words a failed
// check as one line for the user.
#pragma once

#include "app/agent/LlmClient.h"
#include "app/agent/LlmTypes.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

class KeyValidator {
public:
    KeyValidator() = delete;

    static constexpr const char* kCheckModel = "claude-haiku-4-5-20251001";
    static constexpr const char* kImplausibleKeyText = "That doesn't look like an API key.";
    static constexpr const char* kCancelledText = "Operation canceled";

    // Builds a client for a candidate key; every caller passes the app's endpoint and network manager.
    using ClientFactory = std::function<std::unique_ptr<LlmClient>(const QString& key)>;
    // None when the key was accepted, else the line to show.
    using Callback = std::function<void(const std::optional<QString>& message)>;

    // `key` as the user entered it, trimmed by the caller. An implausible key is refused without a request;
    // otherwise one stream of at most one token is started and its first event decides: a chunk, or an end
    // without one, accepts; an error refuses. The stream is then deleted, so a later error is never seen.
    // `done` always runs later from the event loop, never inside this call.
    static void validate(const QString& key, const ClientFactory& makeClient, Callback done);

    // The key check's line for `error`.
    static QString message(const LlmError& error);
    // The line for a key that passed the check but that the keyring did not take, with the keyring's reason; every
    // field that stores a key says it so (and says no "saved").
    static QString notStoredMessage(const QString& reason);
    // " Try again in 12s." for 12.9; empty for a delay that is negative, not finite or out of range.
    static QString retryHint(double seconds);
    // 1 to 512 characters, each printable ASCII without space (0x21-0x7E). Anything else is refused before any
    // request: white space, line breaks (they would inject header lines) or other characters.
    static bool isPlausibleApiKey(const QString& key);
};

}  // namespace ombrel
