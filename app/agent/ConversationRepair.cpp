#include "app/agent/ConversationRepair.h"

#include <QSet>

namespace ombrel {
namespace {

bool isEmptyText(const ContentBlock& block) {
    const auto* text = std::get_if<ContentBlock::Text>(&block.value);
    return text && text->text.isEmpty();
}

ContentBlock cancelledResult(const QString& toolUseId) {
    return ContentBlock::ToolResult{toolUseId, QString::fromLatin1(kCancelledToolResultText), true};
}

QList<QString> toolUseIds(const ChatMessage& message) {
    QList<QString> ids;
    if (message.role != Role::Assistant) return ids;
    for (const ContentBlock& block : message.blocks)
        if (const auto* use = std::get_if<ContentBlock::ToolUse>(&block.value)) ids << use->id;
    return ids;
}

QSet<QString> resultIds(const ChatMessage& message) {
    QSet<QString> ids;
    if (message.role != Role::User) return ids;
    for (const ContentBlock& block : message.blocks)
        if (const auto* result = std::get_if<ContentBlock::ToolResult>(&block.value)) ids.insert(result->toolUseId);
    return ids;
}

// Tool results lead a merged user message; the other blocks keep their order after them.
QList<ContentBlock> resultsFirst(const QList<ContentBlock>& blocks) {
    QList<ContentBlock> results;
    QList<ContentBlock> rest;
    for (const ContentBlock& block : blocks)
        (std::holds_alternative<ContentBlock::ToolResult>(block.value) ? results : rest) << block;
    return results + rest;
}

}  // namespace

QList<ChatMessage> normaliseForSend(QList<ChatMessage> history) {
    // 1. Empty texts and messages that are left empty go.
    QList<ChatMessage> cleaned;
    for (ChatMessage& message : history) {
        // Runs before the emptiness test, so a message holding only empty texts goes as a whole.
        message.blocks.removeIf(isEmptyText);
        if (!message.blocks.isEmpty()) cleaned << std::move(message);
    }

    // 2. One message per run of a role.
    QList<ChatMessage> merged;
    for (ChatMessage& message : cleaned) {
        if (!merged.isEmpty() && merged.last().role == message.role) merged.last().blocks << message.blocks;
        else merged << std::move(message);
    }

    // 3. The conversation starts with the user.
    while (!merged.isEmpty() && merged.first().role == Role::Assistant) merged.removeFirst();

    // 4. Every tool call is answered in the user message right after it, and every result answers a call of the
    // assistant message right before it; results lead their message.
    for (qsizetype i = 0; i < merged.size(); ++i) {
        if (merged[i].role != Role::User) continue;
        // The first message has no predecessor, so all results in it are removed. This matters
        // when the pass above has dropped the assistant message that made the calls.
        const QList<QString> calls = i > 0 ? toolUseIds(merged[i - 1]) : QList<QString>();
        merged[i].blocks.removeIf([&calls](const ContentBlock& block) {
            const auto* result = std::get_if<ContentBlock::ToolResult>(&block.value);
            return result && !calls.contains(result->toolUseId);
        });
    }
    // Runs after unmatched results are gone. The loop goes by index because the insert below
    // changes the list and would invalidate iterators.
    for (qsizetype i = 0; i < merged.size(); ++i) {
        const QList<QString> calls = toolUseIds(merged[i]);
        if (calls.isEmpty()) continue;
        if (i + 1 == merged.size() || merged[i + 1].role != Role::User) merged.insert(i + 1, ChatMessage{Role::User, {}});
        const QSet<QString> answered = resultIds(merged[i + 1]);
        QList<ContentBlock> missing;
        for (const QString& id : calls)
            if (!answered.contains(id)) missing << cancelledResult(id);
        // With calls a, b, c and only b answered, the message becomes cancelled a, cancelled c,
        // then its own blocks with b among them.
        merged[i + 1].blocks = missing + merged[i + 1].blocks;
    }
    QList<ChatMessage> result;
    for (ChatMessage& message : merged) {
        // Merging may have left text ahead of a result, as when two user messages were joined; the
        // pairing above does not reorder those blocks.
        if (message.role == Role::User) message.blocks = resultsFirst(message.blocks);
        // Catches user messages that lost their last block when unmatched results were removed.
        if (!message.blocks.isEmpty()) result << std::move(message);
    }
    return result;
}

ChatMessage cancelledToolResults(const QList<ContentBlock::ToolUse>& calls,
                                 const QList<ContentBlock::ToolResult>& completed) {
    ChatMessage message{Role::User, {}};
    for (const ContentBlock::ToolUse& call : calls) {
        // Matching is by id, so the output follows `calls` whatever the order of `completed`, and
        // a result whose id is not among the calls is left out.
        const auto done = std::find_if(completed.begin(), completed.end(),
                                       [&](const ContentBlock::ToolResult& r) { return r.toolUseId == call.id; });
        message.blocks << (done != completed.end() ? ContentBlock(*done) : cancelledResult(call.id));
    }
    return message;
}

}  // namespace ombrel
