/*
 * Holds the state of one chat: the draft, the API key's client, the messages shown and, beside
 * them, the history meant for the model. A client from the keyring, from a key stored elsewhere in
 * the app or from submitKey leads out of NeedsKey. send() puts the user's text into both lists,
 * adds an empty reply bubble and starts an AgentTurn, which is finished by turnEnded or cut short
 * by cancelTurn. The bubble is addressed by id, since dropping an empty one shifts the positions.
 * Stored messages must be taken in before new ones are added or the list is cleared, because each
 * save writes the whole list.
 */
#include "app/agent/AgentSession.h"

#include "app/agent/AgentTurn.h"
#include "app/agent/ChatHistoryStore.h"
#include "app/agent/ChatToolExecutor.h"
#include "app/agent/KeyValidator.h"
#include "app/agent/LlmClient.h"
#include "app/platform/CoreConversions.h"
#include "app/platform/KeyStore.h"
#include "core/sys/Clock.h"
#include "core/sys/DiagnosticLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>

namespace ombrel {
namespace {

// The system prompt; its lines are joined by line feeds, with no line feed after the last.
constexpr const char16_t* kSystemPromptLines[] = {
    u"You are Ombrel, an assistant inside a native Linux Markdown editor. The user is working on their personal "
    u"notes. Be concise and helpful. Don't add preambles like \"Sure, here's\" \u2014 answer directly.",
    u"",
    u"# Reading the vault",
    u"- search_notes: hybrid keyword + semantic search across the vault. Use whenever the user asks something that "
    u"might be in their notes.",
    u"- get_backlinks: find notes linking to a given note.",
    u"- get_tags: list tags or files with a tag.",
    u"Always cite the files you read so the user can verify.",
    u"",
    u"# Web content",
    u"- fetch_url: fetch a public URL and return clean Markdown. Use ONLY when the user has shared a URL or asked to "
    u"read/save a page. Don't fetch URLs proactively.",
    u"",
    u"# Writing to the vault",
    u"Every write is a proposal \u2014 the user sees a diff and must accept (Ctrl+Return) or reject (Ctrl+Backspace). "
    u"Never auto-write. After calling a write tool, tell the user briefly that a proposal is awaiting their approval.",
    u"- create_note(path, content): create a new note. Path must be absolute, inside an open vault, end in .md. For "
    u"clipped web articles, include YAML frontmatter with title, source URL, captured date.",
    u"- apply_edit(path, new_content): replace an existing note's full content.",
    u"- delete_note(path): remove a note.",
    u"",
    u"# Common patterns",
    u"User shares a URL \"save this\": fetch_url \u2192 create_note (in a sensible vault path with a descriptive "
    u"filename derived from the page title).",
    u"User asks about their notes: search_notes \u2192 cite results.",
    u"User asks to rewrite/refactor part of a note: apply_edit with the full new content (the user sees the diff).",
};

// Reading the cached key and saving a new one both go through this name; they must agree or a
// saved key would not be found.
QString account() { return QString::fromLatin1(KeyStore::kAnthropicAccount); }

}  // namespace

AgentSession::AgentSession(AgentServices services, QObject* parent) : QObject(parent), services_(std::move(services)) {
    // The executor is required, while the key store, the history and the log may be absent.
    Q_ASSERT(services_.executor);
    reloadClient();
    // A key stored anywhere in the app (the first-run sheet, an inline command, this panel) is the key from then on.
    if (services_.keyStore) connect(services_.keyStore, &KeyStore::changed, this, &AgentSession::adoptStoredKey);
    // Read ahead at launch: shown once it is there, without holding up the first window.
    if (services_.history && services_.history->hasPrefetch()) {
        // Set until the stored messages are taken in, either when the read-ahead is done or
        // earlier, by a send or a clearing.
        historyPending_ = true;
        services_.history->whenPrefetched(this, [this] { takeHistory(); });
    } else {
        // This runs inside the constructor, so no listener hears messagesReset; whoever creates
        // the session reads the messages afterwards.
        loadHistory();
    }
}

// Works once. If a send has already taken the history, the read-ahead's later callback finds the
// flag cleared; without it, loadHistory would replace the list and lose the new message.
void AgentSession::takeHistory() {
    if (!historyPending_) return;
    historyPending_ = false;
    loadHistory();
    emit historyLoaded();
}

AgentSession::~AgentSession() {
    if (turn_) {
        cancelTurn();
        // Assigned directly, so that no stateChanged goes out from an object that is being
        // destroyed.
        state_ = State::Ready;
    }
}

void AgentSession::reloadClient() {
    if (!services_.keyStore) {
        // With no key store there is no answer to wait for, so the question counts as settled.
        keyLoaded_ = true;
        return;
    }
    // The keyring answers later (it may even ask to be unlocked): until then the panel shows nothing.
    QPointer<AgentSession> self(this);
    services_.keyStore->readApiKey(this, [self](const std::optional<QString>& key) {
        // The answer can arrive after the session is gone; the QPointer is null by then.
        if (!self) return;
        // A key entered meanwhile wins over the one read.
        if (key && !key->isEmpty() && !self->client_ && self->services_.makeClient) {
            self->client_ = self->services_.makeClient(*key);
            self->clientKey_ = *key;
            self->setState(State::Ready);
        }
        // Set even when no key was found. Otherwise the panel would go on waiting and never show
        // the key form.
        self->keyLoaded_ = true;
        emit self->keyLoaded();
    });
}

void AgentSession::adoptStoredKey() {
    const std::optional<QString> key = services_.keyStore->cachedKey(account());
    // A change that leaves the key as it is, like one for the key already in use, builds no second
    // client.
    if (!key || key->isEmpty() || (client_ && clientKey_ == *key) || !services_.makeClient) return;
    // A running turn keeps the client it started with; the next one uses the new key.
    client_ = services_.makeClient(*key);
    clientKey_ = *key;
    // When Ready or Streaming, the swapped client is all that is needed; only the key form has to
    // be left.
    if (state_ != State::NeedsKey) return;
    // The key form's own error was about a key that is no longer the question.
    setErrorMessage(std::nullopt);
    setState(State::Ready);
}

void AgentSession::loadHistory() {
    if (!services_.history) return;
    std::optional<QList<ChatPanelMessage>> decoded = services_.history->loadMessages();
    // Nothing readable leaves the lists untouched and sends no signal.
    if (!decoded) return;
    messages_ = std::move(*decoded);
    // A reply that never came (a run that ended while it waited) left an empty bubble: it says nothing.
    messages_.removeIf([](const ChatPanelMessage& message) {
        return message.role == Role::Assistant && message.content.isEmpty();
    });
    // The model's history is rebuilt from the messages shown, one text block each. Tool calls and
    // their results from earlier runs do not come back.
    apiHistory_.clear();
    for (const ChatPanelMessage& message : messages_)
        apiHistory_ << ChatMessage{message.role, {ContentBlock::Text{message.content}}};
    log(QStringLiteral("AgentSession: restored %1 message(s) from disk").arg(messages_.size()));
    emit messagesReset();
}

void AgentSession::saveHistory() {
    if (services_.history) services_.history->save(messages_);
}

void AgentSession::log(const QString& line) const {
    if (services_.log) services_.log(line);
    else DiagnosticLog::log(toStdString(line));
}

void AgentSession::setDraft(const QString& draft) {
    if (draft_ == draft) return;
    draft_ = draft;
    emit draftChanged(draft_);
}

void AgentSession::setKeyDraft(const QString& keyDraft) {
    if (keyDraft_ == keyDraft) return;
    keyDraft_ = keyDraft;
    emit keyDraftChanged(keyDraft_);
}

void AgentSession::setState(State state) {
    // A send during a running turn goes from Streaming to Streaming, so it emits nothing.
    if (state_ == state) return;
    state_ = state;
    emit stateChanged(state_);
}

void AgentSession::setValidatingKey(bool validating) {
    if (validatingKey_ == validating) return;
    validatingKey_ = validating;
    emit isValidatingKeyChanged(validatingKey_);
}

void AgentSession::setErrorMessage(const std::optional<QString>& message) {
    if (errorMessage_ == message) return;
    errorMessage_ = message;
    emit errorMessageChanged(errorMessage_);
}

void AgentSession::submitKey() {
    const QString key = keyDraft_.trimmed();
    // A second submit is ignored while the first key is still being checked or saved.
    if (key.isEmpty() || validatingKey_) return;
    setValidatingKey(true);
    QPointer<AgentSession> self(this);
    const auto makeClient = services_.makeClient;
    // The key is captured, so editing the field meanwhile changes neither what is tested nor what
    // is stored.
    KeyValidator::validate(key, makeClient, [self, key](const std::optional<QString>& message) {
        if (!self) return;
        // A message means the key was not accepted. The draft stays as it is, so the user can
        // correct it.
        if (message) {
            self->setErrorMessage(message);
            self->setValidatingKey(false);
            return;
        }
        // Runs whether or not saving worked: a save error changes only the line shown, not the use
        // of the key.
        const auto accept = [self, key](const std::optional<QString>& saveError) {
            if (!self) return;
            // A running turn keeps the client it started with.
            self->client_ = self->services_.makeClient(key);
            self->clientKey_ = key;
            self->setKeyDraft(QString());
            // The key still works for this run; without the line the user would be asked again at every start.
            self->setErrorMessage(saveError ? std::optional(KeyValidator::notStoredMessage(*saveError) +
                                                            QStringLiteral(" It works until Ombrel quits."))
                                            : std::nullopt);
            if (self->state_ != State::Streaming) self->setState(State::Ready);
            // Comes last, so that no other submit can start before the saving is over.
            self->setValidatingKey(false);
        };
        if (self->services_.keyStore) self->services_.keyStore->save(key, account(), accept);
        else accept(std::nullopt);
    });
}

void AgentSession::send() {
    if (!client_) return;
    takeHistory();  // the new message goes after the stored ones, and the save keeps them
    const QString text = draft_.trimmed();
    if (text.isEmpty()) return;
    // The old turn goes first: a tool phase it cuts short is answered before the new user message.
    cancelTurn();
    const double now = sys::referenceNow();
    appendMessage(ChatPanelMessage{QUuid::createUuid(), Role::User, text, now, {}});
    // Only the user's text joins the model's history here; the empty bubble added below is for
    // display alone.
    apiHistory_ << ChatMessage{Role::User, {ContentBlock::Text{text}}};
    setDraft(QString());
    const QUuid bubbleId = QUuid::createUuid();
    appendMessage(ChatPanelMessage{bubbleId, Role::Assistant, QString(), now, {}});
    setErrorMessage(std::nullopt);
    setState(State::Streaming);
    // Saved before the turn starts, so the question is kept even if the run ends before a reply.
    // The empty bubble saved with it is removed by loadHistory.
    saveHistory();
    // cancelTurn raised `generation_` a moment ago, so this turn gets a number that no earlier one
    // had.
    turn_ = new AgentTurn(*this, generation_, bubbleId, client_);
    turn_->start();
}

void AgentSession::stop() {
    cancelTurn();
    // Without a key there is nothing to be ready for: the key form stays.
    if (state_ == State::Streaming) setState(State::Ready);
}

void AgentSession::clearConversation() {
    // Taken in first, so that a late read-ahead can't bring the old messages back after the
    // clearing.
    takeHistory();
    // Must come before the clearing below: a turn cut short may still add tool results to
    // `apiHistory_`.
    stop();
    apiHistory_.clear();
    if (!messages_.isEmpty()) {
        messages_.clear();
        emit messagesReset();
    }
    setErrorMessage(std::nullopt);
    // Saving the empty list replaces the stored conversation, so it stays gone after a restart.
    saveHistory();
}

void AgentSession::cancelTurn() {
    ++generation_;
    if (!turn_) return;
    AgentTurn* turn = turn_;
    // Cleared before the turn is called, so that a turnEnded from it no longer matches and is
    // ignored.
    turn_ = nullptr;
    // Without results for its calls every later request would be refused.
    if (std::optional<ChatMessage> results = turn->cancelledToolPhase()) apiHistory_ << *results;
    turn->abandon();
    // Deleted later rather than at once: the next line still asks the turn for its bubble, and the
    // call may come from within the turn itself.
    turn->deleteLater();
    dropEmptyBubble(turn->bubbleId());
    saveHistory();
}

void AgentSession::turnEnded(const AgentTurn* turn, const std::optional<QString>& error) {
    // A turn that was cancelled or replaced may still report its end; it must not touch the state
    // of the one that followed.
    if (turn != turn_) return;
    turn_->deleteLater();
    turn_ = nullptr;
    if (error) {
        // The bubble keeps saying why the turn failed: the error line goes with the next turn.
        const int index = indexOf(turn->bubbleId());
        const bool hasText = index >= 0 && !messages_[index].content.isEmpty();
        // After "Half a reply" the error starts on a new line; in an empty bubble it is the whole
        // text. A non-empty error therefore keeps the bubble from being dropped below.
        appendToMessage(turn->bubbleId(), hasText ? QLatin1Char('\n') + *error : *error);
        setErrorMessage(error);
    }
    dropEmptyBubble(turn->bubbleId());
    setState(State::Ready);
    saveHistory();
}

void AgentSession::dropEmptyBubble(const QUuid& id) {
    const int index = indexOf(id);
    if (index < 0 || !messages_[index].content.isEmpty()) return;
    messages_.removeAt(index);
    // Removing an entry shifts the positions of those after it, so listeners are told to read the
    // whole list again.
    emit messagesReset();
}

void AgentSession::appendMessage(ChatPanelMessage message) {
    messages_ << std::move(message);
    emit messageAppended(static_cast<int>(messages_.size() - 1));
}

int AgentSession::indexOf(const QUuid& id) const {
    // Searched from the end, where the bubble being written usually is. The index is signed, so
    // the loop can run below 0 and stop.
    for (qsizetype i = messages_.size() - 1; i >= 0; --i)
        if (messages_[i].id == id) return static_cast<int>(i);
    return -1;
}

void AgentSession::appendToMessage(const QUuid& id, const QString& text) {
    const int index = indexOf(id);
    // A bubble that has been removed meanwhile is no error: the text is let go.
    if (index < 0 || text.isEmpty()) return;
    messages_[index].content += text;
    emit messageContentChanged(index);
}

void AgentSession::mergeCitations(const QUuid& id, const QList<Citation>& citations) {
    const int index = indexOf(id);
    if (index < 0) return;
    QList<Citation>& shown = messages_[index].citations;
    // Paths decide what counts as a duplicate, not ids, and the first citation of a path keeps its
    // snippet. With a.md shown, incoming b.md, a.md, b.md add b.md once.
    QSet<QString> paths;
    for (const Citation& citation : shown) paths.insert(citation.path);
    bool added = false;
    for (const Citation& citation : citations) {
        if (paths.contains(citation.path)) continue;
        paths.insert(citation.path);
        shown << citation;
        added = true;
    }
    if (added) emit messageCitationsChanged(index);
}

QStringList AgentSession::userTexts() const {
    QStringList texts;
    for (const ChatPanelMessage& message : messages_)
        if (message.role == Role::User) texts << message.content;
    return texts;
}

QString AgentSession::buildSystemPrompt(const QStringList& vaultRoots) {
    QStringList lines;
    for (const char16_t* line : kSystemPromptLines) lines << QString::fromUtf16(line);
    QString prompt = lines.join(QLatin1Char('\n'));
    // With the roots /a and /b the prompt ends in two lines, each indented by two spaces. With
    // none the section is left out.
    if (!vaultRoots.isEmpty()) {
        prompt += QStringLiteral("\n\n# Open vault(s)\nThe vault root path(s) you should save new notes under:\n  ") +
                  vaultRoots.join(QStringLiteral("\n  "));
    }
    return prompt;
}

QString AgentSession::toolStatusLine(const QString& toolName, const QByteArray& inputJson) {
    // Input that is no valid JSON object becomes an empty one, so the general wording is used. A
    // member that is no string counts as missing too.
    const QJsonObject input = QJsonDocument::fromJson(inputJson).object();
    const auto text = [&input](const char* member) -> std::optional<QString> {
        const QJsonValue value = input.value(QLatin1String(member));
        return value.isString() ? std::optional(value.toString()) : std::nullopt;
    };
    if (toolName == QLatin1String("search_notes")) {
        const auto query = text("query");
        return query ? QStringLiteral("Searching: ") + *query : QStringLiteral("Searching notes\u2026");
    }
    if (toolName == QLatin1String("get_backlinks")) {
        const auto path = text("note_path");
        return path ? QStringLiteral("Checking backlinks: ") + *path : QStringLiteral("Checking backlinks\u2026");
    }
    if (toolName == QLatin1String("get_tags")) {
        const auto tag = text("tag");
        // An empty tag gets the general wording because getTags answers it with the list of all
        // tags.
        return tag && !tag->isEmpty() ? QStringLiteral("Reading tag: #") + *tag : QStringLiteral("Listing tags\u2026");
    }
    return QStringLiteral("Running ") + toolName + QStringLiteral("\u2026");
}

}  // namespace ombrel
