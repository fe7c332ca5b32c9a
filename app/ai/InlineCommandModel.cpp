/*
 * Drives the command popover through its states: asking for a key, input, streaming, then
 * completed or error. A key from the cache, the keyring, the form or another part of the app
 * becomes `client_`, without which run() does nothing. run() starts a stream held in `read_`, its
 * pieces collect in `streamingBuffer_`, and finishRead turns its end into the next state. `read_`
 * is given up through deleteLater, since its own signals may be what led there.
 */
#include "app/ai/InlineCommandModel.h"

#include "app/agent/LlmErrorText.h"
#include "app/ai/CommandRunner.h"
#include "app/platform/KeyStore.h"

#include <QPointer>

namespace ombrel {

InlineCommandModel::InlineCommandModel(CommandMode mode, QString context, std::optional<QString> vaultPath,
                                       KeyStore& keys, KeyValidator::ClientFactory makeClient,
                                       std::function<void(const QString&)> onApply, std::function<void()> onCancel,
                                       QObject* parent)
    : QObject(parent),
      mode_(mode),
      context_(std::move(context)),
      vaultPath_(std::move(vaultPath)),
      keys_(keys),
      makeClient_(std::move(makeClient)),
      onApply_(std::move(onApply)),
      onCancel_(std::move(onCancel)) {
    // A key stored anywhere in the app while the popover is open is the key from then on (a reply being read
    // keeps its own request).
    connect(&keys_, &KeyStore::changed, this, [this] {
        const std::optional<QString> key = keys_.cachedKey(QString::fromLatin1(KeyStore::kAnthropicAccount));
        if (!key || key->isEmpty()) return;
        // Only the key form moves on to input; in any other state the client is exchanged and what
        // the user sees stays.
        if (state_.kind == InlineCommandState::Kind::needsKey) adoptKey(*key);
        else client_ = makeClient_(*key);
    });
    const std::optional<QString> cached = keys_.cachedKey(QString::fromLatin1(KeyStore::kAnthropicAccount));
    if (cached && !cached->isEmpty()) {
        adoptKey(*cached);
        return;
    }
    // The keyring answers later; a key it finds replaces the key form it would otherwise have asked for.
    keys_.readApiKey(this, [this](const std::optional<QString>& key) {
        // By the time the answer comes, another key may have been adopted. The tests keep a late
        // answer from replacing that client or resetting the state.
        if (key && !key->isEmpty() && !client_ && state_.kind == InlineCommandState::Kind::needsKey) adoptKey(*key);
    });
}

InlineCommandModel::~InlineCommandModel() { dropRead(); }

// Creates the client before the state changes, so a slot on `stateChanged` can already call run().
void InlineCommandModel::adoptKey(const QString& key) {
    client_ = makeClient_(key);
    setState({InlineCommandState::Kind::input, {}});
}

void InlineCommandModel::setPrompt(const QString& prompt) {
    if (prompt_ == prompt) return;
    prompt_ = prompt;
    emit promptChanged();
}

void InlineCommandModel::setKeyDraft(const QString& draft) {
    if (keyDraft_ == draft) return;
    keyDraft_ = draft;
    emit keyDraftChanged();
}

void InlineCommandModel::setState(InlineCommandState state) {
    if (state_ == state) return;
    state_ = std::move(state);
    emit stateChanged();
}

void InlineCommandModel::setValidatingKey(bool on) {
    if (validatingKey_ == on) return;
    validatingKey_ = on;
    emit isValidatingKeyChanged();
}

// Unlike the other setters, signals even when the text is unchanged.
void InlineCommandModel::setStreamingBuffer(const QString& text) {
    streamingBuffer_ = text;
    emit streamingBufferChanged();
}

void InlineCommandModel::appendToStreamingBuffer(const QString& piece) {
    streamingBuffer_ += piece;
    emit streamingBufferChanged();
}

void InlineCommandModel::setCompletedResult(const QString& text) {
    if (completedResult_ == text) return;
    completedResult_ = text;
    emit completedResultChanged();
}

// Validates the typed key, then stores it, then uses it. `validatingKey_` stays set until the last
// step, which blocks a second submission meanwhile. A key that fails validation leaves the draft
// in place for correcting.
void InlineCommandModel::submitKey() {
    const QString key = keyDraft_.trimmed();
    if (key.isEmpty() || validatingKey_) return;
    setValidatingKey(true);
    QPointer<InlineCommandModel> self(this);
    // Captured apart from `self`, because the key is saved even if the model is gone; the key
    // store must therefore outlive the validation.
    KeyStore* keys = &keys_;
    KeyValidator::validate(key, makeClient_, [self, keys, key](const std::optional<QString>& message) {
        if (message) {
            if (!self) return;
            self->setState(InlineCommandState::failed(*message));
            self->setValidatingKey(false);
            return;
        }
        // Stored even when the popover has closed meanwhile. A key the keyring refused still runs this
        // popover's commands, and the popover says it was not kept.
        keys->save(key, QString::fromLatin1(KeyStore::kAnthropicAccount),
                   [self, key](const std::optional<QString>& error) {
                       if (!self) return;
                       self->setKeyDraft(QString());
                       if (error) {
                           // The client is set although the state is an error, so tryAgain leads
                           // to input and not back to the key form.
                           self->client_ = self->makeClient_(key);
                           self->setState(InlineCommandState::failed(
                               KeyValidator::notStoredMessage(*error) +
                               QStringLiteral(" It works until this popover closes.")));
                       } else {
                           self->adoptKey(key);
                       }
                       self->setValidatingKey(false);
                   });
    });
}

// The order matters. CommandPieceStream::cancel emits `finished` at once, and if still connected,
// finishRead would set the state to input and release `read_`, leaving a null pointer for the last
// line.
void InlineCommandModel::dropRead() {
    if (!read_) return;
    // Quietly: the read being replaced or dropped must not move the state any more.
    disconnect(read_.get(), nullptr, this, nullptr);
    read_->cancel();
    read_.release()->deleteLater();
}

// Starts a new read with the current prompt, replacing one under way. Nothing happens without a
// client or with a blank prompt, and the earlier result stays.
void InlineCommandModel::run() {
    const QString instruction = prompt_.trimmed();
    if (!client_ || instruction.isEmpty()) return;
    setStreamingBuffer(QString());
    setCompletedResult(QString());
    setState({InlineCommandState::Kind::streaming, {}});
    dropRead();
    // The runner may be a local: the stream it returns keeps no reference to it.
    CommandRunner runner(*client_, QString::fromLatin1(kModel));
    read_.reset(runner.run(instruction, context_, vaultPath_, kMaxTokens));
    connect(read_.get(), &CommandPieceStream::piece, this, &InlineCommandModel::appendToStreamingBuffer);
    connect(read_.get(), &CommandPieceStream::finished, this, &InlineCommandModel::finishRead);
}

// Handles the end of the current read. After a cancel or an error, the partial text stays in
// `streamingBuffer_` until the next run, but does not become a result.
void InlineCommandModel::finishRead(const LlmStreamEnd& end) {
    if (end.cancelled) {
        setState({InlineCommandState::Kind::input, {}});
    } else if (end.error) {
        setState(InlineCommandState::failed(userMessage(*end.error)));
    } else {
        // A reply cut off is offered with what arrived, saying so beside it.
        setCompletedResult(streamingBuffer_);
        setState({InlineCommandState::Kind::completed, end.cutOff ? QString::fromUtf8(kCutOffText) : QString()});
    }
    // The stream is finished; it goes once its signal has returned.
    if (read_) read_.release()->deleteLater();
}

void InlineCommandModel::choose(const CommandDefinition& command) {
    setPrompt(command.promptTemplate);
    run();
}

// Repeats the same prompt after a result. After an error it only returns to input, or to the key
// form when there is no client yet; in other states it does nothing.
void InlineCommandModel::tryAgain() {
    switch (state_.kind) {
    case InlineCommandState::Kind::completed:
        run();
        break;
    case InlineCommandState::Kind::error:
        setState({client_ ? InlineCommandState::Kind::input : InlineCommandState::Kind::needsKey, {}});
        break;
    default:
        break;
    }
}

void InlineCommandModel::apply() {
    // run() clears the result, so nothing can be applied while a reply is still streaming, nor
    // after an empty one.
    if (completedResult_.isEmpty()) return;
    if (onApply_) onApply_(completedResult_);
}

void InlineCommandModel::cancel() {
    // Ends the read synchronously: finishRead has set the state to input and released `read_`
    // before `onCancel_` is called.
    if (read_) read_->cancel();
    if (onCancel_) onCancel_();
}

}  // namespace ombrel
