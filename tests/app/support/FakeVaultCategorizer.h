// A categoriser the test drives: it records each pass asked for and shows whatever state the test sets.
#pragma once

#include "app/settings/VaultCategorizer.h"

#include <QList>

namespace ombrel::test {

class FakeCategorizer final : public VaultCategorizer {
public:
    struct Pass {
        std::size_t vaults;
        QString key;
    };
    State current;
    QList<Pass> passes;

    State state() const override { return current; }
    void categorizeVaults(std::vector<std::shared_ptr<VaultIndex>> vaults, const QString& key) override {
        passes << Pass{vaults.size(), key};
    }
    void setFailed(const QString& message) override { set(State::failed(message)); }
    void set(State state) {
        current = std::move(state);
        emit stateChanged();
    }
};

}  // namespace ombrel::test
