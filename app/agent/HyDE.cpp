/*
 * Turns a query into a passage through one streamed model request, or into an empty text without a
 * request when the query is short. Text pieces gather in collected_ until the stream ends;
 * streamEnded then picks the outcome, and finish reports it. The stream is a child of the
 * expansion, so both go together.
 */
#include "app/agent/HyDE.h"

#include "app/agent/LlmClient.h"
#include "app/agent/LlmErrorText.h"
#include "app/platform/CoreConversions.h"
#include "core/sys/DiagnosticLog.h"
#include "core/sys/Text.h"
#include "core/sys/Unicode.h"

#include <QMetaObject>

namespace ombrel {

const char* const HyDE::kSystemPrompt =
    "You generate concise hypothetical passages used for vector retrieval. Given a query, write a 2-3 sentence "
    "factual paragraph that looks like the kind of note someone would write to answer it. No preamble, no "
    "meta-commentary, no questions back. Just the paragraph.";

namespace {

void logFailure(const QString& description) {
    DiagnosticLog::log(toStdString(QStringLiteral("HyDE: model call failed \u2014 ") + description));
}

}  // namespace

HyDE* HyDE::expand(const QString& query, LlmClient& client, QObject* parent) {
    auto* expansion = new HyDE(parent);
    const std::string utf8 = toStdString(query);
    const std::string_view trimmedUtf8 = text::trimWhitespaceAndNewlines(utf8);
    // Counts user-visible characters, not bytes: "meeting" has 7 and is not expanded, "meetings"
    // has 8 and is.
    if (sys::graphemeCount(trimmedUtf8) <= static_cast<std::size_t>(kShortQueryCharacters)) {
        // Queued so that the caller can connect to `finished` first. With the expansion as context
        // object, deleting it drops the pending call.
        QMetaObject::invokeMethod(expansion, [expansion] { expansion->finish({}); }, Qt::QueuedConnection);
        return expansion;
    }
    LlmRequest request;
    request.model = QString::fromLatin1(kModel);
    request.system = QString::fromLatin1(kSystemPrompt);
    request.messages = {ChatMessage{Role::User, {ContentBlock::Text{toQString(trimmedUtf8)}}}};
    request.maxTokens = kMaxTokens;
    expansion->stream_ = client.stream(request);
    expansion->stream_->setParent(expansion);
    connect(expansion->stream_, &LlmStream::chunk, expansion, [expansion](const LlmChunk& chunk) {
        if (const auto* text = std::get_if<LlmChunk::TextDelta>(&chunk.value)) expansion->collected_ += text->text;
    });
    connect(expansion->stream_, &LlmStream::finished, expansion, &HyDE::streamEnded);
    return expansion;
}

// Child objects are deleted after this body has run, in the QObject destructor, so stream_ can
// still be read here.
HyDE::~HyDE() {
    // Abandoned while the model writes: the request is cancelled with the stream, as any cancellation is logged.
    if (stream_ && !stream_->hasFinished()) logFailure(QStringLiteral("Operation canceled"));
}

void HyDE::streamEnded(const LlmStreamEnd& end) {
    if (end.cancelled) {
        logFailure(QStringLiteral("Operation canceled"));
        finish({});
    } else if (end.error) {
        logFailure(userMessage(*end.error));
        finish({});
    } else {
        finish(toQString(text::trimWhitespaceAndNewlines(toStdString(collected_))));
    }
}

void HyDE::finish(const QString& passage) {
    if (finished_) return;
    finished_ = true;
    // The members are settled before the signal goes out, and nothing touches them afterwards,
    // because a slot may delete this object.
    collected_.clear();
    emit finished(passage);
}

}  // namespace ombrel
