// One inline command from the editor: the key form when no API key is stored, the instruction, the streamed reply
// and its application to the note. Main thread only. The reply handed to `onApply` is always the raw reply,
// Markdown included; the popover shows a plain-text form of it.
#pragma once

#include "app/agent/KeyValidator.h"
#include "app/ai/CommandDefinition.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

class CommandPieceStream;
class KeyStore;

struct InlineCommandState {
    enum class Kind { error, needsKey, input, streaming, completed };
    Kind kind = Kind::needsKey;
    QString message;  // what went wrong, for `error`; for `completed`, why the reply may be incomplete

    static InlineCommandState failed(QString message) { return {Kind::error, std::move(message)}; }
    friend bool operator==(const InlineCommandState&, const InlineCommandState&) = default;
};

class InlineCommandModel final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kModel = "claude-sonnet-4-6";
    static constexpr int kMaxTokens = 4096;

    // `makeClient` builds the client for a key (the app's endpoint and network manager). `keys` outlives the
    // model: a key whose check passes after the popover closed is still stored.
    InlineCommandModel(CommandMode mode, QString context, std::optional<QString> vaultPath, KeyStore& keys,
                       KeyValidator::ClientFactory makeClient, std::function<void(const QString&)> onApply,
                       std::function<void()> onCancel, QObject* parent = nullptr);
    ~InlineCommandModel() override;

    CommandMode mode() const { return mode_; }
    const QString& context() const { return context_; }
    const std::optional<QString>& vaultPath() const { return vaultPath_; }

    const QString& prompt() const { return prompt_; }
    void setPrompt(const QString& prompt);
    const QString& keyDraft() const { return keyDraft_; }
    void setKeyDraft(const QString& draft);
    bool isValidatingKey() const { return validatingKey_; }
    const QString& streamingBuffer() const { return streamingBuffer_; }
    const QString& completedResult() const { return completedResult_; }
    const InlineCommandState& state() const { return state_; }
    bool hasClient() const { return client_ != nullptr; }

    // Checks the trimmed draft with one real request, then stores it and makes the client. A key the keyring
    // refuses still makes the client, and the state is an error that says it was not kept.
    void submitKey();
    // Sends the trimmed prompt; the reply streams into `streamingBuffer`.
    void run();
    // The prompt becomes the command's template, then runs.
    void choose(const CommandDefinition& command);
    // Completed: runs the same prompt again. Error: back to the prompt, or to the key form without a client.
    void tryAgain();
    // Hands a non-empty finished reply to `onApply`; the state stays.
    void apply();
    // Stops the reply being read, then `onCancel`.
    void cancel();

signals:
    void promptChanged();
    void keyDraftChanged();
    void isValidatingKeyChanged();
    void streamingBufferChanged();
    void completedResultChanged();
    void stateChanged();

private:
    void setState(InlineCommandState state);
    void setValidatingKey(bool on);
    void setStreamingBuffer(const QString& text);
    void appendToStreamingBuffer(const QString& piece);
    void setCompletedResult(const QString& text);
    void adoptKey(const QString& key);
    void dropRead();
    void finishRead(const LlmStreamEnd& end);

    const CommandMode mode_;
    const QString context_;
    const std::optional<QString> vaultPath_;
    KeyStore& keys_;
    KeyValidator::ClientFactory makeClient_;
    std::function<void(const QString&)> onApply_;
    std::function<void()> onCancel_;

    QString prompt_;
    QString keyDraft_;
    bool validatingKey_ = false;
    QString streamingBuffer_;
    QString completedResult_;
    InlineCommandState state_;
    std::unique_ptr<LlmClient> client_;
    std::unique_ptr<CommandPieceStream> read_;
};

}  // namespace ombrel
