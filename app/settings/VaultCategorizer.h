// What the settings window needs of the process-wide categoriser: its state, a pass over a list of vaults, and the
// failure the window itself reports. The app binds it to its categoriser; tests script it.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace ombrel {

class VaultIndex;

class VaultCategorizer : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { running, completed, failed, idle };
        Kind kind = Kind::idle;
        std::int64_t processed = 0;
        std::int64_t total = 0;  // running only
        QString message;         // failed only

        static State running(std::int64_t processed, std::int64_t total) { return {Kind::running, processed, total, {}}; }
        static State completed(std::int64_t processed) { return {Kind::completed, processed, 0, {}}; }
        static State failed(QString message) { return {Kind::failed, 0, 0, std::move(message)}; }
        bool operator==(const State&) const = default;
    };

    using QObject::QObject;

    virtual State state() const = 0;
    // One pass over `vaults` in this order with `key`; a start while a pass runs is ignored.
    virtual void categorizeVaults(std::vector<std::shared_ptr<VaultIndex>> vaults, const QString& key) = 0;
    // The settings window's own failures (no key, no vault) shown in place of the last count.
    virtual void setFailed(const QString& message) = 0;

signals:
    void stateChanged();
};

}  // namespace ombrel
