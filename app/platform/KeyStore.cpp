/*
 * Answers reads from a cache kept per account, or gathers them behind one keyring job and hands
 * its outcome to every callback that waited. A write reaches the cache only after the keyring has
 * accepted it, and it also moves a counter by which a read already under way learns that it was
 * overtaken. The members have no lock, so calls and job callbacks belong on the store's own
 * thread.
 */
#include "app/platform/KeyStore.h"

#include "app/platform/BackgroundWork.h"
#include "app/platform/CoreConversions.h"
#include "core/sys/DiagnosticLog.h"
#include "core/sys/Unicode.h"

#include <QPointer>

namespace ombrel {

KeyStore::KeyStore(Log log) : log_(std::move(log)) {
    if (!log_) log_ = [](const QString& line) { DiagnosticLog::log(toStdString(line)); };
}

KeyStore::~KeyStore() = default;

void KeyStore::read(const QString& account, ReadCallback done) {
    if (const auto cached = cache_.constFind(account); cached != cache_.constEnd()) {
        // Queued although the key is known, so `done` never runs inside read(); the key is copied
        // now, and a save before delivery does not alter this answer.
        QMetaObject::invokeMethod(
            this, [done = std::move(done), key = *cached] { done({key, std::nullopt}); }, Qt::QueuedConnection);
        return;
    }
    QList<ReadCallback>& waiting = waiting_[account];
    waiting.append(std::move(done));
    // With a second reader the list holds 2 entries and that reader just waits for the job the
    // first one started.
    if (waiting.size() > 1) return;
    if (launch_) launch_->afterLaunch(this, [this, account] { startRead(account); });
    else startRead(account);
}

void KeyStore::startRead(const QString& account) {
    // The counter is taken when the job starts, not when read() was called, so a save that
    // finished during the wait for the launch does not count as overlapping.
    startReadJob(account, [this, account, saveCount = saveCount_](const ReadJobResult& job) {
        finishRead(account, saveCount, job);
    });
}

void KeyStore::readApiKey(QObject* context, ApiKeyCallback done) {
    const QString account = QString::fromLatin1(kAnthropicAccount);
    if (const std::optional<QString> cached = cachedKey(account)) {
        // Unlike in read(), `done` runs before this function returns.
        done(cached);
        return;
    }
    read(account, [guard = QPointer<QObject>(context), done = std::move(done)](const ReadResult& r) {
        if (guard) done(r.error ? std::nullopt : r.key);
    });
}

void KeyStore::finishRead(const QString& account, quint64 saveCount, const ReadJobResult& job) {
    ReadResult result;
    if (job.error) {
        result.error = job.error;
    } else if (job.data) {
        // Strict: an item that is empty or not UTF-8 was not written by us.
        const std::string_view bytes(job.data->constData(), static_cast<std::size_t>(job.data->size()));
        if (job.data->isEmpty() || !sys::isValidUtf8(bytes)) result.error = QStringLiteral("Unexpected data in the keyring item");
        else result.key = QString::fromUtf8(*job.data);
    }
    if (saveCount != saveCount_) {
        // A save finished while this read ran: the saved key is the answer.
        result = ReadResult{cachedKey(account), std::nullopt};
    } else if (result.key) {
        cache_.insert(account, *result.key);
    }
    // Emptied before any callback runs, so a callback that reads again is not appended to the list
    // being walked.
    const QList<ReadCallback> waiting = waiting_.take(account);
    if (!loaded_) {
        loaded_ = true;
        emit loaded();
    }
    for (const ReadCallback& done : waiting) done(result);
}

void KeyStore::save(const QString& key, const QString& account, SaveCallback done) {
    startWriteJob(account, key, [this, key, account, done = std::move(done)](const std::optional<QString>& error) {
        if (error) {
            log_(QStringLiteral("KeyStore: save failed — ") + *error);
        } else {
            // Counter and cache change before `changed` goes out, so a listener that reads at once
            // gets the new key.
            ++saveCount_;
            cache_.insert(account, key);
            emit changed();
        }
        if (done) done(error);
    });
}

std::optional<QString> KeyStore::cachedKey(const QString& account) const {
    const auto cached = cache_.constFind(account);
    if (cached == cache_.constEnd()) return std::nullopt;
    return *cached;
}

}  // namespace ombrel
