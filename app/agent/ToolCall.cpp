#include "app/agent/ToolCall.h"

#include <QMetaObject>
#include <QThreadPool>

#include <exception>
#include <mutex>

namespace ombrel {

// What a worker holds of the call: the call itself until it is deleted. The worker posts its result while
// holding the lock, so the call cannot go between the check and the post; a posted result whose call was
// deleted before it arrived is discarded with the call's pending events.
struct ToolCall::Link {
    std::mutex mutex;
    ToolCall* call = nullptr;
};

ToolCall::ToolCall(QObject* parent) : QObject(parent), link_(std::make_shared<Link>()) {
    qRegisterMetaType<ToolResult>();
    link_->call = this;
}

ToolCall::~ToolCall() {
    const std::lock_guard lock(link_->mutex);
    link_->call = nullptr;
}

void ToolCall::finishSoon(ToolResult result) {
    QMetaObject::invokeMethod(
        this, [this, result = std::move(result)] { deliver(result); }, Qt::QueuedConnection);
}

void ToolCall::finishOnPool(QThreadPool& pool, std::function<ToolResult()> work) {
    pool.start([link = link_, work = std::move(work)] {
        ToolResult result;
        try {
            result = work();
        } catch (const std::exception& e) {
            result = {QStringLiteral("Error: ") + QString::fromUtf8(e.what()), true, {}};
        } catch (...) {
            result = {QStringLiteral("Error: unknown error"), true, {}};
        }
        const std::lock_guard lock(link->mutex);
        if (ToolCall* call = link->call) {
            QMetaObject::invokeMethod(
                call, [call, result = std::move(result)] { call->deliver(result); }, Qt::QueuedConnection);
        }
    });
}

void ToolCall::deliver(const ToolResult& result) {
    if (finished_) return;
    finished_ = true;
    emit finished(result);
}

}  // namespace ombrel
