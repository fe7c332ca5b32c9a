/*
 * Runs a tool the model asked for by name and hands back a ToolCall at once, which receives the
 * result later. Most tools go straight to a worker lane with the raw input bytes and copies of
 * what they need from the context. A note search takes a longer path: its input is read first, a
 * client if present expands the query into a passage, and only then does the search go to the
 * lane.
 */
#include "app/agent/ChatToolExecutor.h"

#include "app/agent/AgentTools.h"
#include "app/agent/HyDE.h"
#include "app/platform/CoreConversions.h"
#include "core/sys/DiagnosticLog.h"


namespace ombrel {

using tools::ToolInput;

ChatToolExecutor::ChatToolExecutor(BackgroundWork& background)
    : lane_(background.lane(QStringLiteral("agent tools"), kWorkerThreads)) {}

ToolCall* ChatToolExecutor::execute(const QString& name, const QByteArray& inputJson, const ToolContext& context,
                                    QObject* parent) {
    // Owned by `parent` in the usual Qt way; with a null parent the caller has to delete it.
    auto* call = new ToolCall(parent);
    // The input is read on the worker: bytes travel, parsed values stay where they were made.
    const auto onPool = [&](ToolResult (*tool)(const ToolInput&, const agent::Vaults&)) {
        // Bytes and vaults are captured by value because the worker may run after execute() has
        // returned and its reference arguments are gone.
        call->finishOnPool(lane_, [tool, bytes = toStdString(inputJson), vaults = context.vaults] {
            return tool(ToolInput::fromBytes(bytes), vaults);
        });
    };
    if (name == QLatin1String("search_notes")) {
        startSearch(call, inputJson, context);
    } else if (name == QLatin1String("get_backlinks")) {
        onPool(&agent::getBacklinks);
    } else if (name == QLatin1String("get_tags")) {
        onPool(&agent::getTags);
    } else if (name == QLatin1String("fetch_url")) {
        // fetchUrl() needs the fetcher and the user's texts instead of the vaults, so it does not
        // fit `onPool`.
        call->finishOnPool(lane_, [bytes = toStdString(inputJson), fetcher = context.fetcher,
                                    userTexts = context.userTexts] {
            return agent::fetchUrl(ToolInput::fromBytes(bytes), fetcher, userTexts);
        });
    } else if (name == QLatin1String("create_note")) {
        onPool(&agent::createNote);
    } else if (name == QLatin1String("apply_edit")) {
        onPool(&agent::applyEdit);
    } else if (name == QLatin1String("delete_note")) {
        onPool(&agent::deleteNote);
    } else {
        // An unknown name still gives a call that finishes, so the caller handles it like any
        // other result.
        call->finishSoon({QStringLiteral("Unknown tool: ") + name, true, {}});
    }
    return call;
}

// The input is read here, so a call without a query asks the model nothing; the expansion streams on the main
// thread; embedding, searching and wording run on a worker.
void ChatToolExecutor::startSearch(ToolCall* call, const QByteArray& inputJson, const ToolContext& context) {
    auto read = agent::readSearchInput(ToolInput::fromBytes(toStdString(inputJson)));
    if (auto* error = std::get_if<ToolResult>(&read)) {
        call->finishSoon(std::move(*error));
        return;
    }
    const auto request = std::get<agent::SearchRequest>(std::move(read));
    // The lane is the app's: it outlives the call, also when the executor goes first.
    const auto search = [call, request, vaults = context.vaults, lane = &lane_](std::optional<std::string> passage) {
        call->finishOnPool(*lane, [request, vaults, passage = std::move(passage)] {
            return agent::searchNotes(request, passage, vaults);
        });
    };
    if (!context.client) {
        // With no client to ask, the search gets no passage and works from the request alone.
        search(std::nullopt);
        return;
    }
    HyDE* expansion = HyDE::expand(toQString(request.query), *context.client, call);
    // With `call` as the context object, deleting the call drops this connection, so the lambda
    // never touches a call that is gone.
    QObject::connect(expansion, &HyDE::finished, call,
                     [expansion, search, query = request.query](const QString& passageText) {
                         // Deferred because the expansion is still emitting this signal.
                         expansion->deleteLater();
                         std::optional<std::string> passage;
                         // An empty passage leaves the optional unset, so a search whose expansion
                         // brought nothing runs just as one without a client.
                         if (!passageText.isEmpty()) {
                             passage = toStdString(passageText);
                             DiagnosticLog::log(agent::expansionLogLine(query, *passage));
                         }
                         search(std::move(passage));
                     });
}

}  // namespace ombrel
