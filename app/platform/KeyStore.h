// The user's LLM API key in the desktop's keyring, never in a file, a preference or a log line. One item per
// account under the service "com.ombrelhq.api-keys"; the app uses the account "anthropic".
//
// Keyring jobs are asynchronous (a locked keyring may even show an unlock prompt), so answers come through
// callbacks from the event loop. A key found is cached for the process; while none is cached every read goes to
// the keyring again, so a keyring unlocked later is picked up. A read error counts as no key for every reader.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

class BackgroundWork;

class KeyStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kService = "com.ombrelhq.api-keys";
    static constexpr const char* kAnthropicAccount = "anthropic";

    // `log` receives the line about a failed save; the diagnostic log when none is given.
    using Log = std::function<void(const QString&)>;
    // The desktop's implementation: the Secret Service through QtKeychain.
    static std::unique_ptr<KeyStore> create(Log log = {});

    // The key, or nothing: `error` set when the keyring failed, neither when no item exists.
    struct ReadResult {
        std::optional<QString> key;
        std::optional<QString> error;
    };
    using ReadCallback = std::function<void(const ReadResult& result)>;
    // None on success, else the keyring's description of the failure.
    using SaveCallback = std::function<void(const std::optional<QString>& error)>;

    ~KeyStore() override;

    // Answers from the cache when it holds a key, else asks the keyring (one job for reads that overlap).
    void read(const QString& account, ReadCallback done);
    // Replaces the account's item in place (never delete first: a failed write would lose the stored key).
    // Success updates the cache and emits `changed`; a failure is logged and handed to `done`.
    void save(const QString& key, const QString& account, SaveCallback done);

    std::optional<QString> cachedKey(const QString& account) const;

    // The Anthropic key as every AI feature reads it: at once from the cache, else from the keyring, so a key saved
    // later is seen at once. None when there is no item or the keyring failed; an item's empty text comes back
    // empty, and a feature that needs a key treats it as none. Never calls `done` after `context` is gone.
    using ApiKeyCallback = std::function<void(const std::optional<QString>& key)>;
    void readApiKey(QObject* context, ApiKeyCallback done);
    // From now on a read that asks the keyring starts its job as the launch's deferred work of `launch`
    // (BackgroundWork::afterLaunch), which outlives the store: while the app's first window is built the keyring's
    // library would load, and the job run, on the GUI thread. Answers from the cache do not wait, and the reads
    // that wait share one job per account.
    void startReadsAfterLaunch(BackgroundWork& launch) { launch_ = &launch; }
    // True once the first read has come back, whatever it found.
    bool isLoaded() const { return loaded_; }

signals:
    void loaded();
    void changed();

protected:
    explicit KeyStore(Log log);

    // What one keyring read found: the item's bytes, or the keyring's failure, or (neither) no item.
    struct ReadJobResult {
        std::optional<QByteArray> data;
        std::optional<QString> error;
    };
    // The keyring's own jobs. `done` runs once, from the event loop; never after the store is gone.
    virtual void startReadJob(const QString& account, std::function<void(const ReadJobResult&)> done) = 0;
    // Stores `key` as the item's text (its UTF-8 bytes).
    virtual void startWriteJob(const QString& account, const QString& key,
                               std::function<void(const std::optional<QString>& error)> done) = 0;

private:
    void startRead(const QString& account);
    void finishRead(const QString& account, quint64 saveCount, const ReadJobResult& job);

    Log log_;
    QHash<QString, QString> cache_;
    QHash<QString, QList<ReadCallback>> waiting_;  // reads waiting for the job of their account
    quint64 saveCount_ = 0;                        // a read that started before a save must not undo it
    bool loaded_ = false;
    BackgroundWork* launch_ = nullptr;  // none: a job starts at once
};

}  // namespace ombrel
