// The AI features of the app object: the app's one key store and one network manager, which the delegate is
// handed too, the Ask manager (whose construction registers the "askOmbrel" handler that `ombrel --ask` reaches
// too), the categoriser with its binding for the settings window, and the after-save categoriser on the
// workspace's saves.
#include "app/ai/AskOmbrelManager.h"
#include "app/ai/AskOmbrelModel.h"
#include "app/ai/AutoCategorizer.h"
#include "app/ai/AutoSaveCategorizer.h"
#include "app/agent/AnthropicClient.h"
#include "app/platform/KeyStore.h"
#include "app/shell/AppVaultCategorizer.h"
#include "app/shell/AiInlineCommands.h"
#include "app/shell/ParvaneApp.h"
#include "app/workspace/WorkspaceManager.h"

#include <QNetworkAccessManager>

namespace ombrel {

void ParvaneApp::makeAiFeatures(Environment& environment) {
    keyStore_ = environment.makeKeyStore ? environment.makeKeyStore() : KeyStore::create();
    network_ = std::make_shared<QNetworkAccessManager>();
    llmEndpoint_ = environment.llmEndpoint.value_or(LlmEndpoint::production());
    const LlmEndpoint& endpoint = llmEndpoint_;
    Preferences& preferences = *workspace_.services().preferences;
    askModel_.reset(AskOmbrelModel::forWorkspace(workspace_.locationList(), workspace_.documentTabs(),
                                                 *keyStore_, *network_, endpoint, nullptr));
    askManager_ = std::make_unique<AskOmbrelManager>(*askModel_, shortcuts_.get());
    autoCategorizer_ = std::make_unique<AutoCategorizer>(preferences, *network_, endpoint);
    vaultCategorizer_ = std::make_unique<AppVaultCategorizer>(*autoCategorizer_);
    autoSaveCategorizer_.reset(AutoSaveCategorizer::install(workspace_.locationList(),
                                                            workspace_.documentTabs(), preferences,
                                                            *keyStore_, *network_, endpoint, nullptr));
}

void ParvaneApp::shareAiServices(ShellServices& services) const {
    services.keyStore = keyStore_;
    services.llmNetwork = network_;
    services.llmEndpoint = llmEndpoint_;
    services.categorizer = vaultCategorizer_.get();
    // The key check of the settings window and onboarding asks the same endpoint over the same manager.
    services.keyCheckClient = [endpoint = llmEndpoint_,
                               network = std::weak_ptr(network_)](const QString& key) -> std::unique_ptr<LlmClient> {
        return std::make_unique<AnthropicClient>(key, endpoint, network.lock().get());
    };
    if (services.inlineCommands) services.inlineCommands->bind(keyStore_, services.keyCheckClient);
}

}  // namespace ombrel
