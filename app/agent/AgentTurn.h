// One turn of the agent chat, made by each AgentSession::send: up to six requests, each reply streamed into the
// assistant's bubble and its tool calls run one after the other, their results sent back with the next request.
// It takes the vault list and the tool definitions once, so its prompt only names vaults its tools can reach.
//
// Only the session's current turn touches the session: the turn carries the generation it was started in and
// drops anything that arrives after the session moved on. Deleting a turn cancels its stream (its signals
// disconnected first) and abandons its running tool call.
#pragma once

#include "app/agent/ChatRecords.h"
#include "app/agent/LlmTypes.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <memory>
#include <vector>

namespace ombrel {

class AgentSession;
class LlmClient;
class LlmStream;
class ToolCall;
class VaultIndex;
struct ToolResult;

class AgentTurn final : public QObject {
    Q_OBJECT
public:
    // A child of `session`.
    AgentTurn(AgentSession& session, quint64 generation, QUuid bubbleId, std::shared_ptr<LlmClient> client);
    ~AgentTurn() override;

    void start();
    // Cancels the stream and abandons the tool call at once; the turn is then inert.
    void abandon();
    // The results message that closes a tool phase cut short, when the turn is inside one: the calls that came
    // back keep their results, the others are answered as cancelled. None outside a tool phase.
    std::optional<ChatMessage> cancelledToolPhase() const;

    quint64 generation() const { return generation_; }
    // The assistant's bubble the reply streams into.
    const QUuid& bubbleId() const { return bubbleId_; }
    int requestCount() const { return requestCount_; }

private:
    bool isCurrent() const;
    void request();
    void onChunk(const LlmChunk& chunk);
    void onFinished(const LlmStreamEnd& end);
    void flushText();
    void runNextCall();
    void onCallFinished(const ToolResult& result);
    void endToolPhase();
    void end(const std::optional<QString>& error);
    void dropStream();
    void dropCall();

    AgentSession& session_;
    const quint64 generation_;
    const QUuid bubbleId_;
    const std::shared_ptr<LlmClient> client_;
    std::vector<std::shared_ptr<VaultIndex>> vaults_;
    QStringList vaultRoots_;
    QList<ToolDefinition> tools_;
    int requestCount_ = 0;

    // The reply being streamed.
    LlmStream* stream_ = nullptr;
    QString replyText_;
    QList<ContentBlock> replyBlocks_;
    QString stopReason_;
    // The tool phase: the calls of the last reply (their inputs as the model sent them), the results so far.
    QList<ContentBlock::ToolUse> pending_;
    QList<QByteArray> rawInputs_;
    QList<ContentBlock::ToolResult> results_;
    QList<Citation> citations_;
    bool inToolPhase_ = false;
    bool bubbleEndsInStatus_ = false;  // the bubble's last line is a tool's status: a reply goes on a line below
    ToolCall* call_ = nullptr;
};

}  // namespace ombrel
