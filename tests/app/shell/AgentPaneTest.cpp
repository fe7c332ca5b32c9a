// The agent panel in the main window: it takes the third pane, asks for a key from the keyring the shell was
// given, lists the approval queue's pending proposals through the shell's adapter, and its settings links reach
// the delegate's settings window.
#include "app/agent/AgentKeyForm.h"
#include "app/agent/AgentPanel.h"
#include "app/agent/AgentWidgets.h"
#include "app/editor/EditApprovalQueue.h"
#include "app/settings/SettingsView.h"
#include "app/shell/ApprovalQueueProposals.h"
#include "core/index/VaultIndex.h"
#include "core/index/VaultStores.h"
#include "tests/app/shell/ShellFixture.h"

#include <QDir>
#include <QSignalSpy>
#include <QStackedWidget>

namespace ombrel::test {
namespace {

using AgentPaneTest = ShellTest;

// The fixture supplies the delegate, the key store and the window, and launch() has to run first
// because the panel is looked up inside the window that it shows.
TEST_F(AgentPaneTest, MainWindowHostsTheAgentPanelAskingForAKey) {
    launch();
    MainWindow* window = shownMainWindow();
    ASSERT_TRUE(window);
    auto* panel = window->findChild<AgentPanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(delegate->splitViewController()->agentPanel(), panel);
    // The key page is waited for, not checked once, and the read count is looked at only after
    // that wait.
    ASSERT_TRUE(waitUntil([&] { return panel->content()->currentWidget() == panel->keyPage(); }));
    EXPECT_GE(keyStore->readJobs, 1) << "the panel read the shell's keyring";
}

TEST_F(AgentPaneTest, SettingsLinkShowsTheSettingsWindowOnce) {
    launch();
    MainWindow* window = shownMainWindow();
    ASSERT_TRUE(window);
    auto* panel = window->findChild<AgentPanel*>();
    ASSERT_NE(panel, nullptr);
    // Emitting clicked() runs the connected slots without a mouse event. The window is looked up
    // on the very next line with no wait, so the link has to open it synchronously.
    emit panel->settingsButton()->clicked();
    SettingsView* settings = delegate->settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->windowTitle(), QStringLiteral("Settings"));
    // A second request must give back the same object; a newly built window would fail the pointer
    // comparison.
    emit panel->settingsButton()->clicked();
    EXPECT_EQ(delegate->settingsWindow(), settings);
}

TEST_F(AgentPaneTest, AdapterFollowsTheApprovalQueue) {
    const QString root = QString::fromStdString(home.path()) + "/notes";
    ASSERT_TRUE(QDir().mkpath(root));
    const auto vault = std::make_shared<VaultIndex>(root.toStdString(), home.path() + "/indexes");
    EditProposal p;
    p.id = EditProposal::newId();
    p.kind = EditProposal::Kind::create;
    p.path = vault->rootURL() + "/new.md";
    p.newContent = "# New\n";
    p.source = EditProposal::Source::mcp;
    // The proposal is stored before the queue exists, so the queue can learn of it only by reading
    // the vault.
    vault->write([&](VaultStores& s) { s.proposals().insertProposal(p); });

    auto queue = std::make_shared<EditApprovalQueue>();
    ApprovalQueueProposals adapter(queue);
    // The spy is attached before setVaults() and refresh(), so a signal sent from inside either
    // call is counted too. The wait then needs a count of exactly 1, not at least 1.
    QSignalSpy changed(&adapter, &PendingProposalSource::pendingChanged);
    queue->setVaults({vault});
    queue->refresh();
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }));
    // This has to be an assertion that ends the test, since the next line indexes the first
    // element.
    ASSERT_EQ(adapter.pending().size(), 1u);
    EXPECT_EQ(adapter.pending()[0].id, p.id);
}

}  // namespace
}  // namespace ombrel::test
