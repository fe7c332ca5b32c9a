// The shell on a real workspace (real files, real preferences in a private HOME) with stand-ins for what
// cannot run here or belongs to later subsystems: the tray, the desktop's colour scheme, the edit queue, the
// real quit, the global shortcuts' backend. Timings are shortened so that tests wait on conditions, never on the shipped delays.
#pragma once

#include "app/platform/ColorSchemeDetector.h"
#include "app/platform/GlobalShortcuts.h"
#include "app/platform/LocalSocketSingleInstance.h"
#include "app/platform/TrayIcon.h"
#include "app/settings/ScratchpadManager.h"
#include "app/editor/WikiLinkCompletionManager.h"
#include "app/shell/ParvaneAppDelegate.h"
#include "tests/app/support/StandInDocumentViews.h"
#include "app/ui/QuickSwitcher.h"
#include "app/ui/AppBus.h"
#include "app/ui/EditQueueFeed.h"
#include "tests/app/support/FakeGlobalShortcutBackend.h"
#include "tests/app/support/MemoryKeyStore.h"
#include "tests/app/workspace/WorkspaceFixture.h"

#include <QMenu>

#include <optional>
#include <vector>

namespace ombrel::test {

class FakeTrayIcon final : public TrayIcon {
public:
    explicit FakeTrayIcon(bool available) : available_(available) {}
    bool isAvailable() const override { return available_; }
    void show(QMenu* menu) override { shownMenu = menu; }
    QMenu* shownMenu = nullptr;

private:
    bool available_;
};

class FakeColorScheme final : public ColorSchemeDetector {
public:
    bool dark = false;
    bool systemPrefersDark() const override { return dark; }
    void set(bool value) {
        dark = value;
        emit changed();
    }
};

class RecordingEditQueue final : public EditQueueFeedTarget {
public:
    std::vector<std::vector<std::shared_ptr<VaultIndex>>> feeds;
    int polls = 0, refreshes = 0;
    void setVaults(std::vector<std::shared_ptr<VaultIndex>> vaults) override { feeds.push_back(std::move(vaults)); }
    void startPolling() override { ++polls; }
    void refresh() override { ++refreshes; }
};

// The quick switcher as the shell sees it: records what it was asked to show and how often it was hidden.
class RecordingQuickSwitcher final : public QuickSwitcher {
public:
    struct Shown {
        QString query;
        std::optional<QString> exactTag;
    };
    bool visible = false;
    std::vector<Shown> shown;
    int hides = 0;
    bool isVisible() const override { return visible; }
    void hide() override {
        visible = false;
        ++hides;
    }
    void show(const QString& query, const std::optional<QString>& exactTag) override {
        visible = true;
        shown.push_back({query, exactTag});
    }
};

class ShellTest : public WorkspaceTest {
protected:
    ShellTest();
    ~ShellTest() override;

    // A delegate with the fakes below; `tray` decides whether the app is resident.
    void makeDelegate(bool tray = true, bool background = false);
    void launch(bool tray = true, bool background = false);
    MainWindow* shownMainWindow();
    // The running app's end of the single-instance socket under HOME, answered by the delegate.
    std::unique_ptr<LocalSocketSingleInstance> listenAsPrimary();
    QString socketPath() const { return QString::fromStdString(home.path()) + "/ombrel-test.socket"; }
    // A folder under HOME with one note in it.
    FilePath makeFolder(const QString& name);

    // The announcements between the panes, as the app object owns them.
    AppBus bus;
    QString shippedHelper;
    QString installedHelper;
    int quits = 0;
    FakeColorScheme* colorScheme = nullptr;
    FakeTrayIcon* tray = nullptr;
    std::shared_ptr<RecordingEditQueue> editQueue = std::make_shared<RecordingEditQueue>();
    std::shared_ptr<RecordingQuickSwitcher> quickSwitcher = std::make_shared<RecordingQuickSwitcher>();
    // The agent panel's keyring: never the desktop's in a test.
    std::shared_ptr<MemoryKeyStore> keyStore = std::make_shared<MemoryKeyStore>();
    int windowCheckMs = 0;  // the launch window check's delay
    // As the app object makes them: the shortcuts over the fake backend, and the scratchpads on a fixed screen.
    FakeGlobalShortcutBackend* shortcutBackend = nullptr;
    std::unique_ptr<GlobalShortcuts> shortcuts;
    std::unique_ptr<ScratchpadManager> scratchpads;
    // For tests that register the real editor: the completion list its views share, as the app has one.
    std::unique_ptr<WikiLinkCompletionManager> completion = std::make_unique<WikiLinkCompletionManager>();
    std::unique_ptr<ParvaneAppDelegate> delegate;
    // Runs on the services before the delegate is made.
    std::function<void(ShellServices&)> adjustServices;
};

}  // namespace ombrel::test
