// The settings window: a non-modal top-level dialog with the tabs General, MCP and About over an area that holds
// only the current page, so the window takes the height of the tab shown. Width 460. Every state it shows
// (preferences, the login item, the hosts' statuses, the categoriser) is read again each time it is shown; a
// reopened window shows the tab it showed last. Main thread only.
#pragma once

#include "app/settings/MCPIntegration.h"
#include "app/settings/SettingsServices.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTabBar;
class QVBoxLayout;

namespace ombrel {

class SettingsView final : public QDialog {
    Q_OBJECT
public:
    enum class Tab { general, mcp, about };

    static constexpr int kWidth = 460;
    static constexpr const char* kThemePreferenceKey = "themePreference";
    static constexpr const char* kSmartCategoriesKey = "ombrel.smartCategories.enabled.v1";
    static constexpr const char* kNoKeyText = "No Anthropic API key set. Add one in the MCP / chat panel first.";
    static constexpr const char* kNoVaultText = "No vault open. Open a folder of notes first.";
    static constexpr int kCopiedResetMs = 2000;

    explicit SettingsView(SettingsServices services, QWidget* parent = nullptr);

    // Shows the window (or raises it), with every state read again.
    void present();
    Tab currentTab() const { return tab_; }
    void showTab(Tab tab);
    QTabBar* tabBar() const { return tabBar_; }
    QWidget* page() const { return page_; }

    // ---- General
    void setLaunchAtLogin(bool on);
    void categorizeVaultNow();

    // ---- MCP
    void refreshIntegrationStatuses();
    void installIntegration(MCPIntegration::Host host);
    void uninstallIntegration(MCPIntegration::Host host);
    void copyMCPConfig();
    QString mcpHelperPath() const { return services_.helperPath; }
    const QList<MCPIntegration::Status>& integrationStatuses() const { return integrationStatuses_; }
    const std::optional<QString>& lastIntegrationAction() const { return lastIntegrationAction_; }
    const std::optional<QString>& integrationError() const { return integrationError_; }
    bool mcpCopied() const { return mcpCopied_; }

    // The eight lines for hosts configured by hand; the path and the id as JSON strings.
    static QString mcpConfigText(const QString& helperPath, const QString& bundleId);
    static QString restartHint(MCPIntegration::Host host);
    static QString downloadAddress(MCPIntegration::Host host);

    // ---- About
    // The project version and, in parentheses, the build number, as the diagnostic log's header gives them ("?"
    // for one that is empty).
    static QString versionString();

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuildPage();
    QWidget* buildGeneralTab();
    QWidget* buildMCPTab();
    QWidget* buildAboutTab();
    void loadGeneralValues();
    void fillCategorizeRow();
    void preferenceChanged(const QString& key);

    SettingsServices services_;
    MCPIntegration integration_;
    Tab tab_ = Tab::general;
    QTabBar* tabBar_;
    QVBoxLayout* area_;
    QPointer<QWidget> page_;
    bool rebuildQueued_ = false;

    // General controls, while the General page is shown.
    QPointer<QComboBox> appearance_;
    QPointer<QComboBox> onLaunch_;
    QPointer<QSlider> fontSlider_;
    QPointer<QLabel> fontValue_;
    QPointer<QCheckBox> launchAtLogin_;
    QPointer<QCheckBox> smartCategories_;
    QPointer<QWidget> categorizeRow_;

    QList<MCPIntegration::Status> integrationStatuses_;
    std::optional<QString> lastIntegrationAction_;
    std::optional<QString> integrationError_;
    bool mcpCopied_ = false;
    QPointer<QPushButton> copyButton_;
};

}  // namespace ombrel
