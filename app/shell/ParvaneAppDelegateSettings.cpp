// The settings window and what it, the onboarding sheet and the welcome screen reach through the delegate.
#include "app/platform/Preferences.h"
#include "app/settings/ScratchpadMenuBar.h"
#include "app/settings/SettingsView.h"
#include "app/shell/HelperInstaller.h"
#include "app/shell/ParvaneAppDelegate.h"
#include "app/ui/AppBus.h"
#include "app/workspace/WorkspaceManager.h"
#include "core/sys/DataPaths.h"

#include <QDesktopServices>

namespace ombrel {

// Lends the shell's services to the settings window and opens it. settingsServices() fills a new
// bundle on each call, largely with pointers into the workspace and services_, so a receiver must
// not outlive those. installSettings() routes the bus's and the tray menu's requests to
// showSettingsWindow(), which hands over a bundle once, when it builds the window.
SettingsServices ParvaneAppDelegate::settingsServices() const {
    SettingsServices s;
    s.locations = &workspace_.locationList();
    s.documents = &workspace_.documentTabs();
    s.preferences = &preferences_;
    s.shortcuts = services_.shortcuts;
    s.updater = services_.updater;
    s.loginItem = services_.loginItem.get();
    s.keyStore = services_.keyStore.get();
    s.categorizer = services_.categorizer;
    s.keyCheckClient = services_.keyCheckClient;
    s.helperPath = services_.helperDestination;
    s.bundleId = QString::fromLatin1(sys::kDefaultBundleId);
    s.hostEnvironment = services_.hostEnvironment;
    s.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    s.folderPanel = services_.folderPanel;
    return s;
}

void ParvaneAppDelegate::installSettings() {
    connect(&AppBus::instance(), &AppBus::openSettingsRequested, this, &ParvaneAppDelegate::showSettingsWindow);
    // The tray menu must exist by now: without it this connection is skipped, and nothing here
    // makes it later.
    if (scratchpadMenuBar_) {
        scratchpadMenuBar_->setSettingsAvailable(true);
        connect(scratchpadMenuBar_.get(), &ScratchpadMenuBar::settingsRequested, this,
                &ParvaneAppDelegate::showSettingsWindow);
    }
    // For the app's lifetime: the Appearance picker takes effect at once, with or without a main window.
    connect(&preferences_, &Preferences::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(SettingsView::kThemePreferenceKey)) applyTheme();
    });
}

void ParvaneAppDelegate::showSettingsWindow() {
    // Later calls reuse this window with the bundle it was built from; a service swapped in
    // services_ afterwards is not passed on.
    if (!settingsWindow_) settingsWindow_ = std::make_unique<SettingsView>(settingsServices());
    settingsWindow_->present();
}

// Null until showSettingsWindow() has first run; the delegate keeps ownership.
SettingsView* ParvaneAppDelegate::settingsWindow() const { return settingsWindow_.get(); }

}  // namespace ombrel
