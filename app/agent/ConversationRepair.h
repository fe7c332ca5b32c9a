// Keeps the conversation sent to the messages API in a shape the API accepts. The session's own record of the
// conversation can hold odd messages: an empty assistant text (a placeholder whose turn failed before any text,
// restored from disk), a reply with neither text nor tool call, two user messages in a row after a failed turn,
// or tool calls whose turn was stopped before their results came back. The API refuses each of these, and would
// go on refusing every later request of the conversation.
#pragma once

#include "app/agent/LlmTypes.h"

#include <QList>
#include <QString>

namespace ombrel {

// The content of the result that answers a tool call which never ran.
inline constexpr const char* kCancelledToolResultText = "Cancelled by the user.";

// A copy of `history` ready to send: empty text blocks and messages left without blocks dropped; every tool call
// without a result in the next message answered with a cancelled error result; consecutive messages of one role
// merged into one (tool results first, as the API wants them); leading assistant messages dropped, so the first
// message is the user's.
QList<ChatMessage> normaliseForSend(QList<ChatMessage> history);

// The user message that closes a tool phase cut short: `completed` holds the results that came back, in call
// order; every call of `calls` without one gets the cancelled error result.
ChatMessage cancelledToolResults(const QList<ContentBlock::ToolUse>& calls,
                                 const QList<ContentBlock::ToolResult>& completed);

}  // namespace ombrel
