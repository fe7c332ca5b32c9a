#include "app/agent/MessagesApiStream.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <cmath>

namespace ombrel {
namespace {

LlmError errorForStatus(int status, const QNetworkReply& reply) {
    if (status == 401 || status == 403) return LlmError::Unauthorized{};
    if (status == 429) return LlmError::RateLimited{MessagesApiStream::parseRetryAfter(reply.rawHeader("retry-after"))};
    return LlmError::ProviderUnavailable{status};
}

}  // namespace

MessagesApiStream::MessagesApiStream(QNetworkAccessManager& manager, const QNetworkRequest& request,
                                     const QByteArray& body)
    : reply_(manager.post(request, body)) {
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { checkHead(); });
    connect(reply_, &QNetworkReply::readyRead, this, &MessagesApiStream::readBody);
    connect(reply_, &QNetworkReply::finished, this, &MessagesApiStream::handleFinished);
}

MessagesApiStream::MessagesApiStream(LlmError error) {
    QMetaObject::invokeMethod(this, [this, error] { deliverEnd({error, false}); }, Qt::QueuedConnection);
}

MessagesApiStream::~MessagesApiStream() { releaseReply(); }

void MessagesApiStream::cancel() {
    if (hasFinished()) return;
    end({std::nullopt, true});
}

std::optional<double> MessagesApiStream::parseRetryAfter(const QByteArray& value) {
    static const QRegularExpression number(QStringLiteral("^[0-9]*\\.?[0-9]+([eE][+-]?[0-9]+)?$"));
    if (!number.match(QString::fromLatin1(value)).hasMatch()) return std::nullopt;
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    if (!ok || !std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

bool MessagesApiStream::checkHead() {
    if (hasFinished() || !reply_) return false;
    if (headAccepted_) return true;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status there is nothing to judge yet; the reply's end decides.
    if (!status.isValid()) return true;
    const int code = status.toInt();
    if (code >= 200 && code <= 299) {
        headAccepted_ = true;
        return true;
    }
    headRefused_ = true;
    end({errorForStatus(code, *reply_), false});
    return false;
}

bool MessagesApiStream::drainParser() {
    while (!hasFinished()) {
        std::optional<SseParser::Event> event = parser_.next();
        if (!event) return true;
        if (auto* chunk = std::get_if<LlmChunk>(&*event)) {
            if (!deliverChunk(*chunk)) return false;
        } else {
            end({std::get<SseParser::End>(*event).error, false});
            return false;
        }
    }
    return false;
}

void MessagesApiStream::readBody() {
    if (!checkHead() || !headAccepted_) return;
    parser_.append(reply_->readAll());
    drainParser();
}

void MessagesApiStream::handleFinished() {
    if (hasFinished() || !reply_) return;
    const QNetworkReply::NetworkError error = reply_->error();
    // Only our own cancel() aborts the reply, and it disconnects first: a cancel seen here is Qt's time-out.
    if (error == QNetworkReply::OperationCanceledError) {
        end({LlmError::Transport{QString::fromLatin1(kTimedOutText)}, false});
        return;
    }
    if (!checkHead()) return;
    if (!headAccepted_) {
        end({LlmError::Transport{error != QNetworkReply::NoError ? reply_->errorString()
                                                                 : QString::fromLatin1(kNotHttpText)},
             false});
        return;
    }
    parser_.append(reply_->readAll());
    if (error != QNetworkReply::NoError) {
        // Deliver what arrived complete, then the failure (a chunked body cut mid-way, a reset).
        const QString text = reply_->errorString();
        if (drainParser()) end({LlmError::Transport{text}, false});
        return;
    }
    parser_.endOfInput();
    drainParser();
}

void MessagesApiStream::end(const LlmStreamEnd& value) {
    releaseReply();
    deliverEnd(value);
}

void MessagesApiStream::releaseReply() {
    if (!reply_) return;
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    // After a refused head Qt is already failing the reply with an error of its own for that status, and
    // aborting on top of it only makes Qt warn: deleting the reply ends its transfer just the same.
    if (reply->isRunning() && !headRefused_) reply->abort();
    // Never deleted directly: we may be inside one of its own signals.
    reply->deleteLater();
}

}  // namespace ombrel
