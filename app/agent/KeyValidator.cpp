/*
 * Tries a key with a one-token request and turns the first stream event into either no message or
 * a line for the user. The state of a check is shared by the two slots connected to its stream, so
 * it lives without an outside owner until settle deletes that stream. The remaining functions word
 * the outcomes and screen keys beforehand.
 */
#include "app/agent/KeyValidator.h"

#include "app/agent/LlmErrorText.h"

#include <QCoreApplication>
#include <QPointer>

namespace ombrel {

void KeyValidator::validate(const QString& key, const ClientFactory& makeClient, Callback done) {
    if (!isPlausibleApiKey(key)) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done = std::move(done)] { done(QString::fromLatin1(kImplausibleKeyText)); },
            Qt::QueuedConnection);
        return;
    }
    // The client lives as long as the check; the first event settles it.
    struct Check {
        std::unique_ptr<LlmClient> client;
        QPointer<LlmStream> stream;
        Callback done;
        bool settled = false;
    };
    auto check = std::make_shared<Check>();
    check->client = makeClient(key);
    check->done = std::move(done);
    LlmRequest request;
    request.model = QString::fromLatin1(kCheckModel);
    request.messages = {ChatMessage{Role::User, {ContentBlock::Text{QStringLiteral("hi")}}}};
    request.maxTokens = 1;
    check->stream = check->client->stream(request);

    // Both slots end here, and `settled` lets only the first through. The stream is deleted before
    // the client that started it, and `done` runs last, when the request is already gone.
    const auto settle = [check](const std::optional<QString>& message) {
        if (check->settled) return;
        check->settled = true;
        // Deleting the stream cancels the rest of the request.
        delete check->stream.data();
        check->client.reset();
        check->done(message);
    };
    QObject::connect(check->stream, &LlmStream::chunk, check->stream, [settle](const LlmChunk&) { settle(std::nullopt); });
    // Reached without an earlier chunk, since a chunk would have deleted the stream. An end with
    // neither error nor cancellation still means the key was accepted.
    QObject::connect(check->stream, &LlmStream::finished, check->stream, [settle](const LlmStreamEnd& end) {
        if (end.error) settle(message(*end.error));
        else if (end.cancelled) settle(QString::fromLatin1(kCancelledText));
        else settle(std::nullopt);
    });
}

QString KeyValidator::message(const LlmError& error) {
    if (std::holds_alternative<LlmError::Unauthorized>(error.value))
        return QStringLiteral("Anthropic rejected the key. Check it and try again.");
    // A delay of 12.9 gives "Rate limited. Try again in 12s."; a missing or unusable one leaves
    // just "Rate limited.", where the panel's wording would add "Try again in a moment."
    if (const auto* limited = std::get_if<LlmError::RateLimited>(&error.value))
        return QStringLiteral("Rate limited.") + (limited->retryAfter ? retryHint(*limited->retryAfter) : QString());
    // The other cases read the same as in the agent panel.
    return userMessage(error);
}

QString KeyValidator::notStoredMessage(const QString& reason) {
    return QStringLiteral("Couldn't store the key in the system keyring (%1).").arg(reason);
}

QString KeyValidator::retryHint(double seconds) {
    const std::optional<qint64> whole = wholeRetrySeconds(seconds);
    return whole ? QStringLiteral(" Try again in %1s.").arg(*whole) : QString();
}

bool KeyValidator::isPlausibleApiKey(const QString& key) {
    if (key.isEmpty() || key.size() > 512) return false;
    // Tests UTF-16 units, so a character outside the basic plane fails too, as both its surrogates
    // lie above 0x7E.
    for (const QChar c : key)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E) return false;
    return true;
}

}  // namespace ombrel
