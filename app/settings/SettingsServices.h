// What the settings window, the onboarding sheet and the welcome screen reach outside their own folder. The app
// fills it once; tests pass fakes (a key store in memory, a loopback key check, scripted panels, a recording opener).
#pragma once

#include "app/agent/KeyValidator.h"
#include "app/settings/MCPIntegration.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

namespace ombrel {

class BackgroundWork;
class DocumentTabs;
class FolderPanel;
class GlobalShortcuts;
class KeyStore;
class LocationList;
class LoginItem;
class Preferences;
class Updater;
class VaultCategorizer;

struct SettingsServices {
    LocationList* locations = nullptr;  // where a chosen folder is added; its vaults feed the categoriser
    DocumentTabs* documents = nullptr;  // where a chosen or new note opens
    Preferences* preferences = nullptr;
    GlobalShortcuts* shortcuts = nullptr;  // none: no "New Scratchpad:" recorder
    Updater* updater = nullptr;            // none: "Check for Updates" disabled
    LoginItem* loginItem = nullptr;        // none: "Launch at Login" reads off and does nothing
    KeyStore* keyStore = nullptr;          // none: no key is read or stored
    VaultCategorizer* categorizer = nullptr;  // none: the categorise row is left out
    // Builds the key check's client for a candidate key; none: every check says the key was not checked.
    KeyValidator::ClientFactory keyCheckClient;
    // Where the hosts look for ParvaneMCP (the shell's installed helper; empty without a home folder) and what
    // its --bundle-id says.
    QString helperPath;
    QString bundleId;
    MCPIntegration::Environment hostEnvironment;
    // Opens web and mail addresses.
    std::function<void(const QUrl&)> openURL;
    // The folder and file panels of the first-run cards, over `parent`.
    std::function<std::unique_ptr<FolderPanel>(QWidget* parent)> folderPanel;
    // The app's background work, where the first-run card's folder scan runs; none: the card scans nothing.
    BackgroundWork* background = nullptr;
};

}  // namespace ombrel
