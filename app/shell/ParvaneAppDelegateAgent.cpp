// The agent panel in the main window's third pane, with the services its session reaches.
#include "app/agent/AgentPanel.h"
#include "app/agent/AnthropicClient.h"
#include "app/agent/ChatHistoryStore.h"
#include "app/agent/ChatToolExecutor.h"
#include "app/agent/PendingProposalSource.h"
#include "app/platform/FilePath.h"
#include "app/platform/KeyStore.h"
#include "app/shell/ParvaneAppDelegate.h"
#include "app/workspace/WorkspaceManager.h"

#include <QNetworkAccessManager>

namespace ombrel {

QWidget* ParvaneAppDelegate::makeAgentPanel() {
    if (!services_.llmNetwork) services_.llmNetwork = std::make_shared<QNetworkAccessManager>();
    if (!services_.chatHistory) services_.chatHistory = std::make_shared<ChatHistoryStore>(ChatHistoryStore::defaultFilePath());
    if (!services_.toolExecutor) services_.toolExecutor = std::make_shared<ChatToolExecutor>();

    AgentServices agent;
    agent.keyStore = services_.keyStore.get();
    agent.makeClient = [endpoint = services_.llmEndpoint,
                        network = std::weak_ptr(services_.llmNetwork)](const QString& key) -> std::unique_ptr<LlmClient> {
        return std::make_unique<AnthropicClient>(key, endpoint, network.lock().get());
    };
    agent.fetcher = services_.pageReader;
    agent.history = services_.chatHistory;
    // The order the approval queue is fed, so "the first vault" is the same from run to run.
    agent.vaults = [this] { return workspace_.locationList().vaultsInSidebarOrder(); };
    agent.executor = services_.toolExecutor;
    auto* panel = new AgentPanel(std::move(agent), services_.pendingProposals.get(), [this](const QString& path) {
        // A failure is logged by the workspace; a create proposal's note does not exist yet.
        workspace_.documentTabs().openFile(FilePath::fromPath(path));
    });
    return panel;
}

}  // namespace ombrel
