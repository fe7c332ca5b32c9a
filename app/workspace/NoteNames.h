// The names a wiki link may use for an indexed note, over every vault: each note's file name, its
// vault-relative path and that path without its extension, all lower-cased. Each vault's names are read from
// its index off the main thread after each of its passes, and the union of all vaults is made off the main
// thread too; the main thread only swaps the finished set in (changed). Main thread only.
#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>

namespace ombrel {

class BackgroundWork;
class VaultIndex;

class NoteNames final : public QObject {
    Q_OBJECT
public:
    // The reads and unions run on `background`, which outlives the names.
    explicit NoteNames(BackgroundWork& background, QObject* parent = nullptr);
    ~NoteNames() override;

    const QSet<QString>& all() const { return all_; }
    // Whether reads or a union are still on their way.
    bool isUpdating() const { return !pending_.isEmpty() || unionRunning_; }

    // Reads the vault's names again; a read still running for it is superseded.
    void refresh(const QUuid& locationID, const std::shared_ptr<VaultIndex>& index);
    // Leaves the vault's names out from now on.
    void remove(const QUuid& locationID);

    // The names of one vault's notes, read from its index (an empty set when it cannot be read). Any thread.
    static QSet<QString> namesIn(const VaultIndex& index);

signals:
    void changed();

private:
    void adopt(const QUuid& locationID, quint64 read, const QSet<QString>& names);
    void startUnion();
    void finishUnion(const QSet<QString>& names);

    BackgroundWork& background_;
    QHash<QUuid, QSet<QString>> byVault_;
    QHash<QUuid, quint64> pending_;  // by vault: the read whose result is wanted
    quint64 lastRead_ = 0;
    QSet<QString> all_;
    bool unionRunning_ = false;
    bool unionStale_ = false;  // a vault's names changed while the union ran
};

}  // namespace ombrel
