// The seven tools the agent chat offers the model, and the executor that runs one call of them.
//
// Three tools read the open vaults' indexes (search_notes, get_backlinks, get_tags), one reads a web page the
// user shared (fetch_url), and three queue edit proposals that the user accepts or rejects in the editor
// (create_note, apply_edit, delete_note); none of them touches a note. The work runs on a lane of the app's
// background work; the only network work on the main thread is search_notes' query expansion.
#pragma once

#include "app/agent/LlmTypes.h"
#include "app/agent/ToolCall.h"
#include "core/sys/URLFetcher.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace ombrel {

class LlmClient;
class VaultIndex;

// What one call may use. The vaults are copies held for the call, in the order the turn took them; tools that
// look through several vaults do so in this order.
struct ToolContext {
    std::vector<std::shared_ptr<VaultIndex>> vaults;
    // search_notes expands its query with it when there is one; it must outlive the call.
    LlmClient* client = nullptr;
    URLFetcher fetcher;
    // The texts of the conversation's user messages: fetch_url fetches only a URL that occurs in one of them.
    QStringList userTexts;
};

class ChatToolExecutor {
public:
    // A page fetch cannot be cancelled and an abandoned one may hold its thread for up to 30 s; a proposal may
    // wait up to 5 s for the other program's write lock. Four threads keep such waits from blocking the rest.
    static constexpr int kWorkerThreads = 4;

    // The tools run on a lane of `background` with kWorkerThreads threads; `background` outlives every call.
    explicit ChatToolExecutor(BackgroundWork& background);
    ChatToolExecutor(const ChatToolExecutor&) = delete;
    ChatToolExecutor& operator=(const ChatToolExecutor&) = delete;

    // The seven tools in catalogue order, built anew on each call.
    static QList<ToolDefinition> toolDefinitions();

    // Starts the tool named exactly `name` (case-sensitive) on `inputJson`; any other name finishes with
    // "Unknown tool: <name>" and the error flag. The caller owns the returned call; it finishes exactly once.
    ToolCall* execute(const QString& name, const QByteArray& inputJson, const ToolContext& context,
                      QObject* parent = nullptr);

private:
    void startSearch(ToolCall* call, const QByteArray& inputJson, const ToolContext& context);

    BackgroundWork::Lane& lane_;
};

}  // namespace ombrel
