/*
 * Tests the onboarding sheet, the settings window and the shortcut recorder inside a launched
 * shell whose outside services are replaced by fakes. The fixture's constructor stores a hook that
 * puts those fakes into ShellServices, before any test calls launch(). Tests then work the shell's
 * widgets, found by text or object name, and compare the outcome with the preferences, the key
 * store, the workspace and the shortcut bindings. Several fakes are handed over as raw pointers,
 * so the delegate has to be destroyed before them.
 */
#include "app/agent/AnthropicClient.h"
#include "app/platform/Preferences.h"
#include "app/settings/MCPIntegration.h"
#include "app/settings/OnboardingFlowView.h"
#include "app/platform/GlobalShortcuts.h"
#include "app/settings/SettingsView.h"
#include "app/shell/ParvaneSplitViewController.h"
#include "app/agent/AgentPanel.h"
#include "app/agent/AgentWidgets.h"
#include "app/ui/Theme.h"
#include "app/ui/WindowClassification.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/app/support/FakeLoginItem.h"
#include "tests/app/support/FakeVaultCategorizer.h"
#include "tests/app/support/MemoryKeyStore.h"
#include "tests/app/support/ScriptedFolderPanel.h"
#include "tests/support/FakeMessagesServer.h"

#include <QAbstractButton>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QSignalSpy>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTabBar>

namespace ombrel::test {
namespace {

using Host = MCPIntegration::Host;

class SettingsShellTest : public ShellTest {
protected:
    SettingsShellTest() {
        // Only stored here. The lambda captures this and reads the members below when it is
        // called, so it must not be called once the fixture is gone.
        adjustServices = [this](ShellServices& s) {
            // Settings and the agent share one store, so a key saved in onboarding is the one both
            // of them see.
            s.settings.keyStore = keys.get();
            s.agent.keyStore = keys.get();
            s.settings.loginItem = loginItem.get();
            s.settings.categorizer = &categorizer;
            // The key check runs the app's own client class, but against the fake server's
            // address, so saving a key exercises real requests and replies.
            s.settings.keyCheckClient = [this](const QString& key) -> std::unique_ptr<LlmClient> {
                return std::make_unique<AnthropicClient>(key, LlmEndpoint(server.baseUrl()), &network);
            };
            // The caller owns the panel it receives, while the test must keep hold of the scripted
            // answers. Each request therefore gets a new wrapper around the one shared panel.
            s.settings.folderPanel = [this](QWidget*) -> std::unique_ptr<FolderPanel> { return std::make_unique<ForwardingFolderPanel>(panel); };
            // Both folders lie under the fixture's home, so a test decides which hosts appear
            // installed by creating folders there.
            s.settings.hostEnvironment = {QString::fromStdString(home.path()) + "/root", QString::fromStdString(home.path()) + "/bin"};
        };
    }

    // The delegate holds the keyring and login item below by pointer.
    ~SettingsShellTest() override { delegate.reset(); }

    // isVisibleTo(root) asks whether the button would show if root did, so a button on a hidden
    // page is passed over even when its text matches. The first match wins, and null means there
    // was none.
    static QAbstractButton* buttonIn(QWidget* root, const QString& text) {
        for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
            if (b->text() == text && b->isVisibleTo(root)) return b;
        }
        return nullptr;
    }
    // Menu titles may carry an '&' mnemonic, which is removed from a copy before comparing; item
    // titles must match exactly. Needs an open main window, and gives null when the menu or the
    // item is not found.
    QAction* menuItem(const QString& menu, const QString& title) {
        for (QAction* top : delegate->mainWindow()->menuBar()->actions()) {
            if (top->text().remove('&') != menu) continue;
            for (QAction* item : top->menu()->actions()) {
                if (item->text() == title) return item;
            }
        }
        return nullptr;
    }

    // These members are destroyed before the base class that holds delegate, which is why the
    // destructor resets delegate first.
    std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
    std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
    FakeCategorizer categorizer;
    std::shared_ptr<ScriptedFolderPanel> panel = std::make_shared<ScriptedFolderPanel>();
    FakeMessagesServer server;
    QNetworkAccessManager network;
};

TEST_F(SettingsShellTest, ANewUserWalksThroughOnboardingAndFindsItInSettings) {
    // Without this flag the launch counts as a first run and shows the sheet. The walk must end
    // with it set to true.
    preferences->remove("ombrel.hasCompletedOnboarding.v1");
    QDir().mkpath(QString::fromStdString(home.path()) + "/root/usr/share/cursor");  // Cursor is installed
    launch();
    ASSERT_TRUE(shownMainWindow());
    ASSERT_TRUE(waitUntil([this] { return delegate->onboardingSheet() && delegate->onboardingSheet()->isVisible(); }));
    auto* sheet = qobject_cast<OnboardingFlowView*>(delegate->onboardingSheet());
    ASSERT_TRUE(sheet);

    sheet->advance();
    // The folder is queued before the click because the click uses it at once: the location is
    // listed on the next line with no wait. Choosing a folder also moves the sheet on to the ai
    // step, with no call to advance().
    panel->answers = {notesFolder};
    buttonIn(sheet, "Scan an existing folder")->click();
    ASSERT_EQ(workspace->locationList().locations().size(), 1);
    ASSERT_EQ(sheet->step(), OnboardingFlowView::Step::ai);

    // The reply has to be queued before Save is clicked, since the click starts a check against
    // this server. The key reaches the store some time later, so the wait gets its own limit of
    // 10000.
    server.enqueue(FakeMessagesServer::kCheckModel, SseScript::text({"Hi"}));
    sheet->findChild<QLineEdit*>("keyField")->setText(FakeMessagesServer::kTestKey);
    sheet->findChild<QPushButton*>("saveKey")->click();
    ASSERT_TRUE(waitUntil([&] { return keys->items.contains("anthropic"); }, 10000));

    buttonIn(sheet->findChild<QWidget*>("hostRow:cursor"), "Install")->click();
    // Reads the entry back through MCPIntegration, so the Install click is judged by what it left
    // behind and not by the row's label.
    EXPECT_TRUE(MCPIntegration::existingEntry(Host::cursor));
    sheet->advance();
    buttonIn(sheet, "Open Ombrel")->click();
    // The flag is already set when the click returns, while the sheet goes away later.
    EXPECT_TRUE(preferences->boolValue("ombrel.hasCompletedOnboarding.v1"));
    ASSERT_TRUE(waitUntil([this] { return !delegate->onboardingSheet(); }));

    // Edit › Settings…, Ctrl+, : Cursor connected; the categorise row starts a pass over the vault with the key.
    QAction* settings = menuItem("Edit", "Settings…");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // Index 1 is the second top-level menu, so this fixes both the place of Edit and Settings… as
    // its last item.
    EXPECT_TRUE(menuItem("Edit", "Settings…") == delegate->mainWindow()->menuBar()->actions()[1]->menu()->actions().last());
    settings->trigger();
    SettingsView* view = delegate->settingsWindow();
    ASSERT_TRUE(view && view->isVisible());
    EXPECT_TRUE(WindowClassification::isDocumentWindow(view));
    view->showTab(SettingsView::Tab::mcp);
    EXPECT_TRUE(buttonIn(view->page()->findChild<QWidget*>("hostRow:cursor"), "Disconnect"));
    view->showTab(SettingsView::Tab::general);
    // The preference is on and a vault is listed before the button is looked up and clicked.
    preferences->setBool("ombrel.smartCategories.enabled.v1", true);
    ASSERT_TRUE(waitUntil([&] { return !workspace->locationList().vaultsInSidebarOrder().empty(); }));
    buttonIn(view->page(), "Categorize my vault now")->click();
    ASSERT_TRUE(waitUntil([&] { return categorizer.passes.size() == 1; }));
    // The pass carries the key typed during onboarding, which shows that the settings window reads
    // what the sheet saved.
    EXPECT_EQ(categorizer.passes[0].key, FakeMessagesServer::kTestKey);
}

TEST_F(SettingsShellTest, EveryEntryPointShowsTheOneWindowAndTheThemeFollowsWithoutAMainWindow) {
    launch();
    ASSERT_TRUE(shownMainWindow());
    QAction* traySettings = nullptr;
    for (QAction* action : tray->shownMenu->actions()) {
        if (action->text() == "Settings…") traySettings = action;
    }
    ASSERT_TRUE(traySettings);
    EXPECT_TRUE(traySettings->isEnabled());
    traySettings->trigger();
    SettingsView* view = delegate->settingsWindow();
    ASSERT_TRUE(view && view->isVisible());
    // Left on About before closing, so that the checks below can tell a kept window from a new
    // one: the pointer must be the same and the tab still About.
    view->showTab(SettingsView::Tab::about);
    view->close();
    // The agent panel's gear.
    auto* agentPanel = delegate->mainWindow()->findChild<AgentPanel*>();
    ASSERT_TRUE(agentPanel);
    // Emits the signal directly, so this tests the gear's connection without depending on the
    // button being on screen.
    emit agentPanel->settingsButton()->clicked();
    EXPECT_EQ(delegate->settingsWindow(), view);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->currentTab(), SettingsView::Tab::about);

    // With the main window closed, the Appearance picker still applies at once.
    delegate->runQuitShortcutReview();
    // The settings window is used again after this, so it has to outlive the main window.
    ASSERT_TRUE(waitUntil([this] { return !delegate->mainWindow(); }));
    view->showTab(SettingsView::Tab::general);
    // Writes the preference the picker stands for. isDark() is read straight after, with no event
    // turn, so the theme must follow within the call. Trying both values keeps the result
    // independent of the starting theme.
    preferences->setText("themePreference", "dark");
    EXPECT_TRUE(Theme::isDark());
    preferences->setText("themePreference", "light");
    EXPECT_FALSE(Theme::isDark());
}

// While the scratchpad shortcut records, it takes every key: a chord of the app's own (the agent panel's, the
// sidebar's, Quit) is refused there with its note and does nothing in the main window.
TEST_F(SettingsShellTest, TheShortcutRecorderTakesTheAppsOwnChordsAndRefusesThem) {
    launch();
    ASSERT_TRUE(shownMainWindow());
    delegate->showSettingsWindow();
    SettingsView* view = delegate->settingsWindow();
    ASSERT_TRUE(view && view->isVisible());
    view->showTab(SettingsView::Tab::general);
    auto* field = view->page()->findChild<QKeySequenceEdit*>(QStringLiteral("shortcutField"));
    ASSERT_TRUE(field);
    auto* note = view->page()->findChild<QLabel*>(QStringLiteral("shortcutNote"));
    ASSERT_TRUE(note);
    const QString name = QString::fromLatin1(GlobalShortcuts::kNewScratchpad);
    // Must hold a value: two empty optionals compare equal, and the check that the binding stays
    // would then prove little.
    const std::optional<QKeySequence> binding = shortcuts->binding(name);
    ASSERT_TRUE(binding);
    const bool agentCollapsed = delegate->splitViewController()->isAgentPanelCollapsed();
    const bool sidebarVisible = workspace->locationList().isSidebarVisible();
    const struct {
        QKeyCombination chord;
        const char* refusal;
    } chords[] = {
        {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_A), "Ctrl+Shift+A is already a shortcut in Ombrel."},
        {QKeyCombination(Qt::ControlModifier, Qt::Key_L), "Ctrl+L is already a shortcut in Ombrel."},
        {QKeyCombination(Qt::ControlModifier, Qt::Key_Q), "Ctrl+Q is already a shortcut in Ombrel."},
    };
    for (const auto& c : chords) {
        // Each round takes the focus again and waits for it, because a widget gets keyboard focus
        // only while its window is active.
        view->activateWindow();
        field->setFocus();
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
        // A new spy for each chord keeps an earlier round's signal from counting. By default
        // QKeySequenceEdit reports the end of editing some time after the last key, so the signal
        // is awaited before the note is read.
        QSignalSpy finished(field, &QKeySequenceEdit::editingFinished);
        QTest::keyClick(field, c.chord.key(), c.chord.keyboardModifiers());
        ASSERT_TRUE(finished.wait(5000)) << c.refusal;
        EXPECT_EQ(note->text(), QString::fromLatin1(c.refusal));
        EXPECT_EQ(shortcuts->binding(name), binding) << "the binding stays";
        // Every chord would leave its own mark if it got through: Ctrl+Shift+A on the agent panel,
        // Ctrl+L on the sidebar, Ctrl+Q on the windows or the quit count. All are checked in each
        // round, against the state saved before the loop.
        EXPECT_EQ(delegate->splitViewController()->isAgentPanelCollapsed(), agentCollapsed) << c.refusal;
        EXPECT_EQ(workspace->locationList().isSidebarVisible(), sidebarVisible) << c.refusal;
        EXPECT_EQ(quits, 0) << c.refusal;
        EXPECT_TRUE(delegate->mainWindow() && delegate->mainWindow()->isVisible()) << c.refusal;
    }
}

}  // namespace
}  // namespace ombrel::test
