// The agent panel in the main window's third pane, with the services its session reaches.
#include "app/agent/AgentPanel.h"
#include "app/agent/PendingProposalSource.h"
#include "app/platform/FilePath.h"
#include "app/shell/ParvaneAppDelegate.h"
#include "app/ui/AppBus.h"
#include "app/workspace/WorkspaceManager.h"

#include <QApplication>

namespace ombrel {

void ParvaneAppDelegate::toggleAgentPanel() {
    if (!splitViewController_) return;
    QWidget* pane = splitViewController_->agentPanel();
    const bool hadKeyboard = pane && pane->isAncestorOf(QApplication::focusWidget());
    splitViewController_->toggleAgentPanel();
    if (!splitViewController_->isAgentPanelCollapsed()) {
        if (auto* agent = qobject_cast<AgentPanel*>(pane)) agent->takeKeyboard();
    } else if (hadKeyboard) {
        // Before the pane's animation hides it, which would pass the keyboard to the next pane in line.
        emit bus_.keyboardToDocument();
    }
}

QWidget* ParvaneAppDelegate::makeAgentPanel() {
    AgentServices agent = services_.agent;
    // The order the approval queue is fed, so "the first vault" is the same from run to run.
    agent.vaults = [this] { return workspace_.locationList().vaultsInSidebarOrder(); };
    auto* panel = new AgentPanel(
        std::move(agent), services_.pendingProposals,
        [this](const QString& path) {
            // A failure is logged by the workspace; a create proposal's note does not exist yet.
            workspace_.documentTabs().openFile(FilePath::fromPath(path));
        },
        [this] { showSettingsWindow(); });
    return panel;
}

}  // namespace ombrel
