/*
 * Brings a tool's result back to the call's own thread, either queued directly or computed on a
 * background lane. Both ways meet in deliver(), which lets one result through.
 */
#include "app/agent/ToolCall.h"

#include <QMetaObject>

#include <exception>

namespace ombrel {

ToolCall::ToolCall(QObject* parent) : QObject(parent) { qRegisterMetaType<ToolResult>(); }

ToolCall::~ToolCall() = default;

void ToolCall::finishSoon(ToolResult result) {
    QMetaObject::invokeMethod(
        this, [this, result = std::move(result)] { deliver(result); }, Qt::QueuedConnection);
}

void ToolCall::finishOnPool(BackgroundWork::Lane& lane, std::function<ToolResult()> work) {
    lane.run(
        this,
        [work = std::move(work)] {
            try {
                // An exception is turned into an error result inside the work, so the call still
                // finishes.
                return work();
            } catch (const std::exception& e) {
                return ToolResult{QStringLiteral("Error: ") + QString::fromUtf8(e.what()), true, {}};
            } catch (...) {
                return ToolResult{QStringLiteral("Error: unknown error"), true, {}};
            }
        },
        [this](const ToolResult& result) { deliver(result); });
}

void ToolCall::deliver(const ToolResult& result) {
    // The first result wins. The flag is set before the signal, so slots already see hasFinished()
    // as true.
    if (finished_) return;
    finished_ = true;
    emit finished(result);
}

}  // namespace ombrel
