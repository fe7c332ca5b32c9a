// The settings window's categoriser bound to the app's one AutoCategorizer: its states mapped onto the window's, its
// passes and failures forwarded, its changes passed on. The settings library does not link the AI features, so the
// shell, which links both, joins them here.
#pragma once

#include "app/settings/VaultCategorizer.h"

namespace ombrel {

class AutoCategorizer;

class AppVaultCategorizer final : public VaultCategorizer {
    Q_OBJECT
public:
    // `categorizer` must outlive this.
    explicit AppVaultCategorizer(AutoCategorizer& categorizer, QObject* parent = nullptr);

    State state() const override;
    void categorizeVaults(std::vector<std::shared_ptr<VaultIndex>> vaults, const QString& key) override;
    void setFailed(const QString& message) override;

private:
    AutoCategorizer& categorizer_;
};

}  // namespace ombrel
