// Runs one inline command as one streamed request: the instruction with the text it works on, under the
// command's system prompt, no tools. What comes back is the reply's text, piece by piece.
#pragma once

#include "app/agent/LlmClient.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace ombrel {

// The text pieces of one command's reply, then exactly one `finished`: normal, the client's error unchanged, or
// cancelled. Deleting it aborts the request. Main thread only.
class CommandPieceStream final : public QObject {
    Q_OBJECT
public:
    explicit CommandPieceStream(std::unique_ptr<LlmStream> stream, QObject* parent = nullptr);
    ~CommandPieceStream() override;

    // No piece is delivered after this; `finished` with `cancelled` follows unless the reply had already ended.
    void cancel();
    bool isCancelled() const { return cancelled_; }

signals:
    void piece(const QString& text);
    void finished(const ombrel::LlmStreamEnd& end);

private:
    std::unique_ptr<LlmStream> stream_;
    bool cancelled_ = false;
    bool ended_ = false;
};

class CommandRunner {
public:
    CommandRunner(LlmClient& client, QString model) : client_(client), model_(std::move(model)) {}

    // Starts the request at once, whether or not anyone listens yet; the caller owns the stream.
    CommandPieceStream* run(const QString& instruction, const QString& context,
                            const std::optional<QString>& vaultFolder, int maxTokens);

    // The instruction with every "{context}" replaced by the context, or followed by it after a blank line when
    // it has no placeholder.
    static QString prompt(const QString& instruction, const QString& context);
    static QString systemPrompt(const std::optional<QString>& vaultFolder);

private:
    LlmClient& client_;
    QString model_;
};

}  // namespace ombrel
