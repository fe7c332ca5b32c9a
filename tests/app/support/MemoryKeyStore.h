// A keyring in memory for app tests, with the keyring's measured failure modes as switches. Each job answers
// from the event loop after `jobDelayMs`, with what the keyring held when the job started.
#pragma once

#include "app/platform/KeyStore.h"

#include <QHash>
#include <QTimer>

namespace ombrel::test {

class MemoryKeyStore final : public KeyStore {
public:
    // What QtKeychain reports (OtherError) when no session bus can be reached.
    static constexpr const char* kNoSessionBusText = "Cannot autolaunch D-Bus without X11 $DISPLAY";
    // What QtKeychain reports (AccessDenied) for a write into a locked collection; reads there find nothing.
    static constexpr const char* kLockedText = "Cannot create an item in a locked collection";

    explicit MemoryKeyStore(Log log = [](const QString&) {}) : KeyStore(std::move(log)) {}

    QHash<QString, QByteArray> items;  // account -> the item's bytes
    bool noSessionBus = false;
    bool locked = false;
    int jobDelayMs = 0;
    int readJobs = 0;
    int writeJobs = 0;

protected:
    void startReadJob(const QString& account, std::function<void(const ReadJobResult&)> done) override {
        ++readJobs;
        ReadJobResult result;
        if (noSessionBus) result.error = QString::fromLatin1(kNoSessionBusText);
        else if (!locked && items.contains(account)) result.data = items.value(account);
        QTimer::singleShot(jobDelayMs, this, [done = std::move(done), result] { done(result); });
    }

    void startWriteJob(const QString& account, const QString& key,
                       std::function<void(const std::optional<QString>& error)> done) override {
        ++writeJobs;
        std::optional<QString> error;
        if (noSessionBus) error = QString::fromLatin1(kNoSessionBusText);
        else if (locked) error = QString::fromLatin1(kLockedText);
        QTimer::singleShot(jobDelayMs, this, [this, done = std::move(done), error, account, bytes = key.toUtf8()] {
            if (!error) items.insert(account, bytes);
            done(error);
        });
    }
};

}  // namespace ombrel::test
