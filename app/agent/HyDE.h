// Query expansion for the agent's note search: a small model writes the kind of short note that would answer
// the query, and the search embeds that passage instead of the bare question, which finds notes worded unlike it.
//
// One expansion on the main thread. It emits `finished` exactly once from the event loop: the passage, or an
// empty text when there is none (a short query, an empty reply, a failure). A failure is logged; the partial
// text is dropped. Deleting the object cancels the request.
#pragma once

#include "app/agent/LlmStream.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace ombrel {

class LlmClient;

class HyDE : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kModel = "claude-haiku-4-5-20251001";
    static constexpr qint64 kMaxTokens = 220;
    // Trimmed queries of at most this many characters are searched as they are.
    static constexpr int kShortQueryCharacters = 7;
    static const char* const kSystemPrompt;

    // Starts expanding `query` with `client`, which must outlive the object. A trimmed query of 7 characters
    // or fewer makes no request and gives no passage.
    static HyDE* expand(const QString& query, LlmClient& client, QObject* parent = nullptr);
    ~HyDE() override;

signals:
    void finished(const QString& passage);

private:
    explicit HyDE(QObject* parent) : QObject(parent) {}
    void streamEnded(const LlmStreamEnd& end);
    void finish(const QString& passage);

    LlmStream* stream_ = nullptr;
    QString collected_;
    bool finished_ = false;
};

}  // namespace ombrel
