// One running call of an agent tool, on the main thread. It emits `finished` exactly once, always from the event
// loop, so connecting right after the executor returns it loses nothing. Deleting it abandons the call: a query
// expansion in flight is cancelled, and the result of work still running on a worker thread is dropped.
#pragma once

#include "app/agent/ChatRecords.h"
#include "app/platform/BackgroundWork.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace ombrel {

// What a tool hands back to the model: the text, whether it failed, and the notes to cite.
struct ToolResult {
    QString text;
    bool isError = false;
    QList<Citation> citations;
    bool operator==(const ToolResult&) const = default;
};

class ToolCall : public QObject {
    Q_OBJECT
public:
    explicit ToolCall(QObject* parent = nullptr);
    ~ToolCall() override;

    bool hasFinished() const { return finished_; }

    // Delivers `result` from the event loop.
    void finishSoon(ToolResult result);
    // Runs `work` on `lane` and delivers its result from the event loop, unless the call is gone by then. An
    // exception out of `work` becomes the result "Error: <what>" with the error flag.
    void finishOnPool(BackgroundWork::Lane& lane, std::function<ToolResult()> work);

signals:
    void finished(const ombrel::ToolResult& result);

private:
    void deliver(const ToolResult& result);

    bool finished_ = false;
};

}  // namespace ombrel

Q_DECLARE_METATYPE(ombrel::ToolResult)
