#include "app/agent/ChatToolExecutor.h"

#include "app/agent/AgentTools.h"
#include "app/agent/HyDE.h"
#include "app/platform/CoreConversions.h"
#include "core/sys/DiagnosticLog.h"

#include <QThreadPool>

namespace ombrel {

using tools::ToolInput;

ChatToolExecutor::ChatToolExecutor() : pool_(std::make_shared<QThreadPool>()) {
    pool_->setMaxThreadCount(kWorkerThreads);
}

// A query expansion still streaming holds the pool too, so the threads are waited for here rather than left to the
// pool's own end.
ChatToolExecutor::~ChatToolExecutor() { pool_->waitForDone(); }

ToolCall* ChatToolExecutor::execute(const QString& name, const QByteArray& inputJson, const ToolContext& context,
                                    QObject* parent) {
    auto* call = new ToolCall(parent);
    // The input is read on the worker: bytes travel, parsed values stay where they were made.
    const auto onPool = [&](ToolResult (*tool)(const ToolInput&, const agent::Vaults&)) {
        call->finishOnPool(*pool_, [tool, bytes = toStdString(inputJson), vaults = context.vaults] {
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
        call->finishOnPool(*pool_, [bytes = toStdString(inputJson), fetcher = context.fetcher,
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
    const auto search = [call, request, vaults = context.vaults](QThreadPool& pool,
                                                                 std::optional<std::string> passage) {
        call->finishOnPool(pool, [request, vaults, passage = std::move(passage)] {
            return agent::searchNotes(request, passage, vaults);
        });
    };
    if (!context.client) {
        search(*pool_, std::nullopt);
        return;
    }
    HyDE* expansion = HyDE::expand(toQString(request.query), *context.client, call);
    QObject::connect(expansion, &HyDE::finished, call,
                     [expansion, search, pool = pool_, query = request.query](const QString& passageText) {
                         expansion->deleteLater();
                         std::optional<std::string> passage;
                         if (!passageText.isEmpty()) {
                             passage = toStdString(passageText);
                             DiagnosticLog::log(agent::expansionLogLine(query, *passage));
                         }
                         search(*pool, std::move(passage));
                     });
}

}  // namespace ombrel
