/*
 * Guards the order of a stream's signals for its subclasses: once an end is delivered, later
 * chunks and ends are dropped.
 */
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
    if (std::holds_alternative<LlmChunk::MessageStop>(value.value)) stopDelivered_ = true;
    const QPointer<LlmStream> alive(this);
    emit chunk(value);
    return !alive.isNull();
}

bool LlmStream::deliverEnd(const LlmStreamEnd& end) {
    if (finished_) return true;
    // Set before the signal, so a slot that calls hasFinished sees true and a nested end is
    // dropped.
    finished_ = true;
    LlmStreamEnd told = end;
    told.cutOff = end.isNormal() && !stopDelivered_;
    const QPointer<LlmStream> alive(this);
    emit finished(told);
    return !alive.isNull();
}

}  // namespace ombrel
