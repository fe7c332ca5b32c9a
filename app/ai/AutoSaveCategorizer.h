// Categorises a note a second after it was saved, when the feature is on and a key is stored: one pending task
// per file (a newer save replaces it, aborting a request in flight), notes under 80 characters and notes whose
// automatic category matches their content left alone, manual categories never touched. Shows nothing; its
// outcome goes to the diagnostic log.
#pragma once

#include "app/agent/LlmEndpoint.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QNetworkAccessManager;

namespace ombrel {

class KeyStore;
class Preferences;
class VaultIndex;
class DocumentTabs;
class LocationList;

class AutoSaveCategorizer final : public QObject {
    Q_OBJECT
public:
    static constexpr int kDelayMs = 1000;
    static constexpr std::size_t kMinimumLength = 80;

    using Vaults = std::function<std::vector<std::shared_ptr<VaultIndex>>()>;
    using Log = std::function<void(const QString& line)>;

    // `vaults` gives the open vaults in sidebar order; `log` the diagnostic log when none is given.
    AutoSaveCategorizer(Preferences& preferences, KeyStore& keys, QNetworkAccessManager& manager, LlmEndpoint endpoint,
                        Vaults vaults, Log log = {}, QObject* parent = nullptr);
    ~AutoSaveCategorizer() override;

    // Follows every file the open documents write, with the locations' vaults in sidebar order.
    static AutoSaveCategorizer* install(LocationList& locations, DocumentTabs& documents,
                                        Preferences& preferences, KeyStore& keys,
                                        QNetworkAccessManager& manager, LlmEndpoint endpoint,
                                        QObject* parent);

    // After a successful write of the note at `path` (absolute).
    void scheduleAfterSave(const QString& path);
    qsizetype pendingCount() const { return pending_.size(); }

private:
    class Task;
    void categorizeFile(Task* task);
    void categorizeWithKey(Task* task, const QString& key);
    void end(Task* task);

    Preferences& preferences_;
    KeyStore& keys_;
    QNetworkAccessManager& manager_;
    LlmEndpoint endpoint_;
    Vaults vaults_;
    Log log_;
    QHash<QString, Task*> pending_;
};

}  // namespace ombrel
