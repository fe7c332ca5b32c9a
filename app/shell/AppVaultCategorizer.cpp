/*
 * Keeps no state of its own: each read translates what the categoriser holds at that moment,
 * commands go straight through, and a listener told of a change has to ask for the new state.
 */
#include "app/shell/AppVaultCategorizer.h"

#include "app/ai/AutoCategorizer.h"

namespace ombrel {

AppVaultCategorizer::AppVaultCategorizer(AutoCategorizer& categorizer, QObject* parent)
    : VaultCategorizer(parent), categorizer_(categorizer) {
    connect(&categorizer_, &AutoCategorizer::stateChanged, this, &VaultCategorizer::stateChanged);
}

VaultCategorizer::State AppVaultCategorizer::state() const {
    // One overload for each alternative and no catch-all, so a state added to the variant without
    // a mapping fails to compile instead of showing as idle.
    struct Map {
        State operator()(const AutoCategorizer::Running& s) const { return State::running(s.processed, s.total); }
        State operator()(const AutoCategorizer::Completed& s) const { return State::completed(s.processed); }
        State operator()(const AutoCategorizer::Failed& s) const { return State::failed(s.message); }
        State operator()(const AutoCategorizer::Idle&) const { return {}; }
    };
    return std::visit(Map{}, categorizer_.state());
}

void AppVaultCategorizer::categorizeVaults(std::vector<std::shared_ptr<VaultIndex>> vaults, const QString& key) {
    categorizer_.categorizeVaults(std::move(vaults), key);
}

void AppVaultCategorizer::setFailed(const QString& message) { categorizer_.setFailed(message); }

}  // namespace ombrel
