// One streamed reply, on the main thread. The request is under way when the stream exists; signals come from
// the event loop only, so connecting right after `LlmClient::stream` returns loses nothing.
//
// What a consumer gets: `chunk` in reply order (text and tool uses, at most one MessageStop), then exactly one
// `finished`: normal, with an error, or cancelled. A normal end without a MessageStop before it is marked cut off:
// what arrived is only the start of the reply. Chunks delivered stay delivered. A consumer may delete the stream
// inside either slot. Deleting it cancels the request without a further signal.
#pragma once

#include "app/agent/LlmTypes.h"

#include <QObject>

namespace ombrel {

class LlmStream : public QObject {
    Q_OBJECT
public:
    ~LlmStream() override;

    // Stops the request; `finished` with `cancelled` set follows before this returns, unless the stream
    // had already finished.
    virtual void cancel() = 0;
    bool hasFinished() const { return finished_; }

signals:
    void chunk(const ombrel::LlmChunk& chunk);
    void finished(const ombrel::LlmStreamEnd& end);

protected:
    LlmStream();
    // Both return false when a slot deleted the stream: the caller must then return without touching members.
    bool deliverChunk(const LlmChunk& chunk);
    // The first end wins; later ends are dropped.
    bool deliverEnd(const LlmStreamEnd& end);

private:
    bool finished_ = false;
    bool stopDelivered_ = false;
};

}  // namespace ombrel
