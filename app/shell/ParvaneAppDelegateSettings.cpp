// The settings window and what it, the onboarding sheet and the welcome screen reach through the delegate.
#include "app/platform/Preferences.h"
#include "app/settings/ScratchpadMenuBar.h"
#include "app/settings/SettingsView.h"
#include "app/shell/ParvaneAppDelegate.h"

namespace ombrel {

SettingsServices ParvaneAppDelegate::settingsServices() const { return services_.settings; }

void ParvaneAppDelegate::installSettings() {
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
    if (!settingsWindow_) settingsWindow_ = std::make_unique<SettingsView>(settingsServices());
    settingsWindow_->present();
}

SettingsView* ParvaneAppDelegate::settingsWindow() const { return settingsWindow_.get(); }

}  // namespace ombrel
