#include "app/agent/LlmStream.h"

#include <QPointer>

namespace ombrel {

LlmStream::LlmStream() {
    qRegisterMetaType<LlmChunk>();
    qRegisterMetaType<LlmStreamEnd>();
}

LlmStream::~LlmStream() = default;

bool LlmStream::deliverChunk(const LlmChunk& value) {
    if (finished_) return true;
    const QPointer<LlmStream> alive(this);
    emit chunk(value);
    return !alive.isNull();
}

bool LlmStream::deliverEnd(const LlmStreamEnd& end) {
    if (finished_) return true;
    finished_ = true;
    const QPointer<LlmStream> alive(this);
    emit finished(end);
    return !alive.isNull();
}

}  // namespace ombrel
