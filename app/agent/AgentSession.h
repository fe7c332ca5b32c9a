// The model behind the agent panel: the visible conversation, the text being typed, the key entry, the one error
// line, and the conversation in the form sent to the messages API. It runs one turn at a time (AgentTurn): the
// conversation goes out with the system prompt and the seven tools, the reply streams into the assistant's
// bubble, the tools the model calls run and their results go back, until the model answers without tool calls
// or six requests were made. The visible conversation is kept between runs (ChatHistoryStore).
//
// Every observable value has a change signal emitted only on a real change; the message list has fine-grained
// signals, so a streamed piece touches one row. Main thread only.
#pragma once

#include "app/agent/ChatRecords.h"
#include "app/agent/LlmTypes.h"
#include "core/sys/URLFetcher.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrel {

class AgentTurn;
class ChatHistoryStore;
class ChatToolExecutor;
class KeyStore;
class LlmClient;
class VaultIndex;

// What a session reaches outside itself; the app passes its own, tests a memory key store and a loopback server.
struct AgentServices {
    KeyStore* keyStore = nullptr;  // must outlive the session
    // A client for a key, with the app's endpoint and network manager inside.
    std::function<std::unique_ptr<LlmClient>(const QString& key)> makeClient;
    URLFetcher fetcher;
    std::shared_ptr<ChatHistoryStore> history;  // none: nothing is kept between runs
    // The open vaults' indexes in the sidebar's order.
    std::function<std::vector<std::shared_ptr<VaultIndex>>()> vaults;
    std::shared_ptr<ChatToolExecutor> executor;  // required: the app's one, on the app's background work
    // The diagnostic log by default.
    std::function<void(const QString&)> log;
};

class AgentSession final : public QObject {
    Q_OBJECT
public:
    enum class State { NeedsKey, Ready, Streaming };
    Q_ENUM(State)

    static constexpr const char* kModel = "claude-sonnet-4-6";
    static constexpr qint64 kMaxTokens = 4096;
    static constexpr int kMaxRequests = 6;

    // Reads the key (the answer comes later: until then the state is NeedsKey and isKeyLoaded() false) and the
    // stored history.
    explicit AgentSession(AgentServices services, QObject* parent = nullptr);
    // A running turn ends like Stop, and the history is saved.
    ~AgentSession() override;

    State state() const { return state_; }
    const QList<ChatPanelMessage>& messages() const { return messages_; }
    const QString& draft() const { return draft_; }
    const QString& keyDraft() const { return keyDraft_; }
    bool isValidatingKey() const { return validatingKey_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    // True once the key store answered the first read, whatever it found.
    bool isKeyLoaded() const { return keyLoaded_; }
    // False while the stored conversation, read ahead at launch, is still on its way (the panel shows nothing
    // meanwhile, as it does until the key is read); anything that needs it takes it at once.
    bool isHistoryLoaded() const { return !historyPending_; }
    // The conversation as sent to the API (before normaliseForSend); never stored.
    const QList<ChatMessage>& apiHistory() const { return apiHistory_; }

    void setDraft(const QString& draft);
    void setKeyDraft(const QString& keyDraft);

    // Checks the typed key with one small request and stores it; a spaces-only key does nothing.
    void submitKey();
    // Sends the trimmed draft as a new turn; nothing without a client or with an empty draft.
    void send();
    // Cancels the running turn.
    void stop();
    // Stops, and empties the conversation.
    void clearConversation();

    // The prompt with the open vaults' root paths (as the indexes hold them), none when the list is empty.
    static QString buildSystemPrompt(const QStringList& vaultRoots);
    // The bracketed line a tool call leaves in the bubble, without the brackets.
    static QString toolStatusLine(const QString& toolName, const QByteArray& inputJson);

signals:
    void stateChanged(ombrel::AgentSession::State state);
    void draftChanged(const QString& draft);
    void keyDraftChanged(const QString& keyDraft);
    void isValidatingKeyChanged(bool validating);
    void errorMessageChanged(const std::optional<QString>& message);
    void keyLoaded();
    void historyLoaded();
    void messageAppended(int index);
    void messageContentChanged(int index);
    void messageCitationsChanged(int index);
    void messagesReset();

private:
    friend class AgentTurn;

    void reloadClient();
    // The key store holds a new key: the session's client uses it from now on.
    void adoptStoredKey();
    void loadHistory();
    // The stored conversation read ahead, taken now if it is still awaited.
    void takeHistory();
    void saveHistory();
    void log(const QString& line) const;

    void setState(State state);
    void setValidatingKey(bool validating);
    void setErrorMessage(const std::optional<QString>& message);
    void appendMessage(ChatPanelMessage message);
    // The index of the message with that id, or -1 (cleared meanwhile).
    int indexOf(const QUuid& id) const;
    void appendToMessage(const QUuid& id, const QString& text);
    void mergeCitations(const QUuid& id, const QList<Citation>& citations);
    QStringList userTexts() const;

    // Ends the running turn from outside: a tool phase cut short gets its results (see ConversationRepair).
    void cancelTurn();
    // Called by the turn when it is over; `error` set for a failed stream, and then also written in its bubble.
    void turnEnded(const AgentTurn* turn, const std::optional<QString>& error);
    // A bubble a turn left without a word goes: a lone "…" would say a reply is still coming.
    void dropEmptyBubble(const QUuid& id);

    AgentServices services_;
    State state_ = State::NeedsKey;
    QList<ChatPanelMessage> messages_;
    QString draft_;
    QString keyDraft_;
    bool validatingKey_ = false;
    std::optional<QString> errorMessage_;
    bool keyLoaded_ = false;
    bool historyPending_ = false;

    std::shared_ptr<LlmClient> client_;
    QString clientKey_;  // the key `client_` was made with
    AgentTurn* turn_ = nullptr;  // a child; the running turn
    quint64 generation_ = 0;  // raised by every stop, clear and send: older turns are ignored
    QList<ChatMessage> apiHistory_;
};

}  // namespace ombrel
