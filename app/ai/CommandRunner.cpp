/*
 * Builds one request from an instruction and its context, and wraps the client's stream so that
 * listeners see text only and a single end. CommandRunner::run starts the stream;
 * CommandPieceStream filters its signals through `cancelled_` and `ended_`.
 */
#include "app/ai/CommandRunner.h"

namespace ombrel {

namespace {

const QString kPlaceholder = QStringLiteral("{context}");

}  // namespace

CommandPieceStream::CommandPieceStream(std::unique_ptr<LlmStream> stream, QObject* parent)
    : QObject(parent), stream_(std::move(stream)) {
    connect(stream_.get(), &LlmStream::chunk, this, [this](const LlmChunk& chunk) {
        // A cancelled command shows nothing more, even what was already on its way.
        if (cancelled_) return;
        // Chunks of other kinds are dropped.
        if (const auto* text = std::get_if<LlmChunk::TextDelta>(&chunk.value)) emit piece(text->text);
    });
    connect(stream_.get(), &LlmStream::finished, this, [this](const LlmStreamEnd& end) {
        if (ended_) return;
        ended_ = true;
        // After a cancel the client's own end, even an error, is reported as a plain cancellation.
        emit finished(cancelled_ ? LlmStreamEnd{std::nullopt, true} : end);
    });
}

CommandPieceStream::~CommandPieceStream() {
    // Deleting the stream aborts its request without a further signal.
    if (stream_) disconnect(stream_.get(), nullptr, this, nullptr);
}

void CommandPieceStream::cancel() {
    if (ended_ || cancelled_) return;
    // Set before the stream is told, since its cancel() may signal at once. If the stream's end
    // arrives during that call, the handler above reports it and the test below stays silent;
    // otherwise `finished` is sent from here.
    cancelled_ = true;
    stream_->cancel();
    if (!ended_) {
        ended_ = true;
        emit finished(LlmStreamEnd{std::nullopt, true});
    }
}

CommandPieceStream* CommandRunner::run(const QString& instruction, const QString& context,
                                       const std::optional<QString>& vaultFolder, int maxTokens) {
    LlmRequest request;
    request.model = model_;
    request.system = systemPrompt(vaultFolder);
    request.messages = {ChatMessage{Role::User, {ContentBlock::Text{prompt(instruction, context)}}}};
    request.maxTokens = maxTokens;
    return new CommandPieceStream(std::unique_ptr<LlmStream>(client_.stream(request)));
}

// "Fix: {context}" with "abc" gives "Fix: abc". QString::replace does not rescan what it inserted,
// so a note that itself contains "{context}" is sent as written.
QString CommandRunner::prompt(const QString& instruction, const QString& context) {
    if (!instruction.contains(kPlaceholder)) return instruction + QStringLiteral("\n\n") + context;
    QString out = instruction;
    return out.replace(kPlaceholder, context);
}

QString CommandRunner::systemPrompt(const std::optional<QString>& vaultFolder) {
    QString prompt = QStringLiteral(
        "You are Ombrel, an assistant inside a native Linux Markdown editor. "
        "The user is working in a Markdown document. Preserve their voice. "
        "Return only the requested output \u2014 no preambles, no apologies, no \"Sure, here's\u2026\". "
        "If the requested change isn't possible, explain in one sentence why.");
    if (vaultFolder) prompt += QStringLiteral(" Current vault: ") + *vaultFolder;
    return prompt;
}

}  // namespace ombrel
