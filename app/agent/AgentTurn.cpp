/*
 * Runs a chat turn as a loop of signal handlers: request() opens a stream, onChunk() gathers the
 * reply, onFinished() stores it and starts its tool calls, and endToolPhase() stores their results
 * and calls request() again. The bubble shows what arrived, while session_.apiHistory_ takes only
 * replies that finished without error, cancel or cut, so the two can differ. The ways out of the
 * loop lead through end(). The handlers test isCurrent() before they touch the session, because a
 * signal can arrive after another turn has begun.
 */
#include "app/agent/AgentTurn.h"

#include "app/agent/AgentSession.h"
#include "app/agent/ChatToolExecutor.h"
#include "app/agent/ConversationRepair.h"
#include "app/agent/LlmClient.h"
#include "app/agent/LlmErrorText.h"
#include "app/agent/LlmStream.h"
#include "app/agent/ToolCall.h"
#include "app/platform/CoreConversions.h"
#include "core/index/VaultIndex.h"

#include <QJsonDocument>

namespace ombrel {
namespace {

// The API takes a tool call's input back only as a JSON object: an input cut by the token limit is kept as {}.
QByteArray storableInput(const QByteArray& inputJson) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(inputJson, &error);
    // An array such as [1] parses without an error, so the object test is needed as well; a valid
    // object is kept byte for byte.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return QByteArrayLiteral("{}");
    return inputJson;
}

}  // namespace

AgentTurn::AgentTurn(AgentSession& session, quint64 generation, QUuid bubbleId, std::shared_ptr<LlmClient> client)
    : QObject(&session), session_(session), generation_(generation), bubbleId_(bubbleId), client_(std::move(client)) {}

AgentTurn::~AgentTurn() { abandon(); }

void AgentTurn::abandon() {
    dropStream();
    dropCall();
}

// The number rules out a session that moved on while it still points here, the pointer another
// turn under the same number.
bool AgentTurn::isCurrent() const { return session_.generation_ == generation_ && session_.turn_ == this; }

void AgentTurn::start() {
    if (session_.services_.vaults) vaults_ = session_.services_.vaults();
    // A null vault gives no root but stays in vaults_, so the two lists need not share indexes.
    for (const auto& vault : vaults_)
        if (vault) vaultRoots_ << toQString(vault->rootURL());
    tools_ = ChatToolExecutor::toolDefinitions();
    requestCount_ = 0;
    request();
}

void AgentTurn::request() {
    ++requestCount_;
    replyText_.clear();
    replyBlocks_.clear();
    // A reply that brings no stop chunk counts as finished, so its tool calls are not run.
    stopReason_ = QStringLiteral("end_turn");
    pending_.clear();
    rawInputs_.clear();
    results_.clear();
    citations_.clear();

    LlmRequest request;
    request.model = QString::fromLatin1(AgentSession::kModel);
    request.system = AgentSession::buildSystemPrompt(vaultRoots_);
    request.messages = normaliseForSend(session_.apiHistory_);
    request.tools = tools_;
    request.maxTokens = AgentSession::kMaxTokens;
    // The signals are connected only now, so a stream must not emit before stream() has returned.
    stream_ = client_->stream(request);
    connect(stream_, &LlmStream::chunk, this, &AgentTurn::onChunk);
    connect(stream_, &LlmStream::finished, this, &AgentTurn::onFinished);
}

void AgentTurn::onChunk(const LlmChunk& chunk) {
    if (!isCurrent()) return;
    if (const auto* text = std::get_if<LlmChunk::TextDelta>(&chunk.value)) {
        replyText_ += text->text;
        // Only the bubble takes the line break: the reply sent back is the model's own text.
        session_.appendToMessage(bubbleId_, !text->text.isEmpty() && std::exchange(bubbleEndsInStatus_, false)
                                                ? QLatin1Char('\n') + text->text
                                                : text->text);
    } else if (const auto* use = std::get_if<LlmChunk::ToolUse>(&chunk.value)) {
        // Text that came before the call becomes a block of its own first, which keeps the blocks
        // in the order the model sent them.
        flushText();
        const ContentBlock::ToolUse block{use->id, use->name, storableInput(use->inputJson)};
        replyBlocks_ << block;
        pending_ << block;
        rawInputs_ << use->inputJson;
        const int index = session_.indexOf(bubbleId_);
        const bool bubbleHasText = index >= 0 && !session_.messages_[index].content.isEmpty();
        session_.appendToMessage(bubbleId_, (bubbleHasText ? QStringLiteral("\n[") : QStringLiteral("[")) +
                                                AgentSession::toolStatusLine(use->name, use->inputJson) +
                                                QStringLiteral("]"));
        bubbleEndsInStatus_ = true;
    } else if (const auto* stop = std::get_if<LlmChunk::MessageStop>(&chunk.value)) {
        stopReason_ = stop->reason;
    }
}

void AgentTurn::flushText() {
    if (replyText_.isEmpty()) return;
    replyBlocks_ << ContentBlock::Text{replyText_};
    replyText_.clear();
}

void AgentTurn::onFinished(const LlmStreamEnd& end) {
    // Dropped before the test below, so that a turn no longer current lets go of its stream too.
    dropStream();
    if (!isCurrent()) return;
    if (end.error) {
        // The interrupted reply stays in the bubble but not in the conversation sent next time.
        this->end(userMessage(*end.error));
        return;
    }
    if (end.cancelled) {
        this->end(std::nullopt);
        return;
    }
    if (end.cutOff) {
        // As an interrupted reply: what arrived stays in the bubble but not in the conversation sent next time, and
        // none of its tool calls runs, since they may not all have come.
        this->end(QString::fromUtf8(kCutOffText));
        return;
    }
    flushText();
    session_.apiHistory_ << ChatMessage{Role::Assistant, replyBlocks_};
    // Calls run only when the reply stopped for them and at least one arrived.
    if (stopReason_ != QLatin1String("tool_use") || pending_.isEmpty()) {
        this->end(std::nullopt);
        return;
    }
    inToolPhase_ = true;
    runNextCall();
}

void AgentTurn::runNextCall() {
    // The number of results is also the index of the next call: with three calls and one result,
    // pending_[1] runs now.
    if (results_.size() == pending_.size()) {
        endToolPhase();
        return;
    }
    const qsizetype index = results_.size();
    ToolContext context;
    context.vaults = vaults_;
    // Borrowed: client_ keeps it alive, and the destructor drops the running call before the
    // members go.
    context.client = client_.get();
    context.fetcher = session_.services_.fetcher;
    context.userTexts = session_.userTexts();
    call_ = session_.services_.executor->execute(pending_[index].name, rawInputs_[index], context, this);
    connect(call_, &ToolCall::finished, this, &AgentTurn::onCallFinished);
}

void AgentTurn::onCallFinished(const ToolResult& result) {
    // The call is done with; it goes once its signal has returned.
    if (call_) call_->deleteLater();
    // Cleared before anything else can end the turn: dropCall() then finds no call and does not
    // delete the one still emitting.
    call_ = nullptr;
    if (!isCurrent()) return;
    // The index is read before the append, so the result gets its own call's id. A failed call is
    // a result like the others and the chain goes on.
    results_ << ContentBlock::ToolResult{pending_[results_.size()].id, result.text, result.isError};
    citations_ << result.citations;
    runNextCall();
}

void AgentTurn::endToolPhase() {
    session_.mergeCitations(bubbleId_, citations_);
    QList<ContentBlock> blocks;
    for (const ContentBlock::ToolResult& result : results_) blocks << result;
    session_.apiHistory_ << ChatMessage{Role::User, blocks};
    // Cleared only once the results are in the history; from here cancelledToolPhase() gives none,
    // so no call is answered twice.
    inToolPhase_ = false;
    // Tested after the results are stored: the last permitted reply still has its tools run, and
    // the history ends with their answers.
    if (requestCount_ >= AgentSession::kMaxRequests) {
        end(QStringLiteral("Tool-use loop exceeded %1 iterations. Stopping for safety.").arg(AgentSession::kMaxRequests));
        return;
    }
    request();
}

std::optional<ChatMessage> AgentTurn::cancelledToolPhase() const {
    if (!inToolPhase_) return std::nullopt;
    return cancelledToolResults(pending_, results_);
}

// The session takes over here, so callers return at once and touch no member afterwards.
void AgentTurn::end(const std::optional<QString>& error) { session_.turnEnded(this, error); }

void AgentTurn::dropStream() {
    if (!stream_) return;
    LlmStream* stream = stream_;
    stream_ = nullptr;
    stream->disconnect(this);
    // Inside the stream's own signal it must outlive the emission; elsewhere deleting it cancels the request now.
    if (stream->hasFinished()) stream->deleteLater();
    else delete stream;
}

void AgentTurn::dropCall() {
    if (!call_) return;
    ToolCall* call = call_;
    call_ = nullptr;
    call->disconnect(this);
    delete call;
}

}  // namespace ombrel
