// The settings window, the onboarding sheet and the welcome screen on a real workspace in a private HOME, with
// the in-memory key store, a login item and categoriser that tests drive, scripted folder panels, a recording URL
// opener and the key check against the fake messages server.
#pragma once

#include "app/agent/AnthropicClient.h"
#include "app/agent/LlmEndpoint.h"
#include "app/platform/GlobalShortcuts.h"
#include "app/settings/SettingsServices.h"
#include "app/ui/Theme.h"
#include "tests/app/support/FakeGlobalShortcutBackend.h"
#include "tests/app/support/FakeLoginItem.h"
#include "tests/app/support/FakeVaultCategorizer.h"
#include "tests/app/support/FakeUpdater.h"
#include "tests/app/support/MemoryKeyStore.h"
#include "tests/app/support/ScriptedFolderPanel.h"
#include "tests/app/workspace/WorkspaceFixture.h"
#include "tests/support/FakeMessagesServer.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QNetworkAccessManager>

namespace ombrel::test {

class SettingsTest : public WorkspaceTest {
protected:
    SettingsTest() {
        auto backend = std::make_unique<FakeGlobalShortcutBackend>();
        shortcuts = std::make_unique<GlobalShortcuts>(*preferences, std::move(backend));
        shortcuts->define(GlobalShortcuts::kNewScratchpad, GlobalShortcuts::defaultBinding(GlobalShortcuts::kNewScratchpad));
        Theme::applyAppearance(false);
    }
    ~SettingsTest() override { QCoreApplication::processEvents(); }

    QString homePath() const { return QString::fromStdString(home.path()); }
    QString helperPath() const { return homePath() + "/.local/share/Parvane/ParvaneMCP"; }

    SettingsServices settingsServices() {
        SettingsServices s;
        s.locations = &workspace->locationList();
        s.documents = &workspace->documentTabs();
        s.preferences = preferences.get();
        s.shortcuts = shortcuts.get();
        s.updater = &updater;
        s.loginItem = &loginItem;
        s.keyStore = &keys;
        s.categorizer = &categorizer;
        s.keyCheckClient = [this](const QString& key) -> std::unique_ptr<LlmClient> {
            return std::make_unique<AnthropicClient>(key, LlmEndpoint(server.baseUrl()), &network);
        };
        s.helperPath = helperPath();
        s.bundleId = QStringLiteral("com.holtrig.parvane");
        s.hostEnvironment = {homePath() + "/root", homePath() + "/bin"};
        s.openURL = [this](const QUrl& url) { opened << url; };
        s.folderPanel = [this](QWidget*) -> std::unique_ptr<FolderPanel> {
            return std::make_unique<ForwardingFolderPanel>(panel);
        };
        s.background = &background();
        return s;
    }

    void storeKey(const QString& key = QString::fromLatin1(FakeMessagesServer::kTestKey)) {
        keys.items.insert(QStringLiteral("anthropic"), key.toUtf8());
    }

    // Makes a host look installed through its folder under the fake root.
    void markInstalled(const QString& systemFolder) { QDir().mkpath(homePath() + "/root" + systemFolder); }

    // The shown widget of that name (views rebuilt a moment ago still hold their old, hidden ones), else any.
    template <typename T = QWidget>
    static T* child(QWidget* root, const QString& name) {
        const QList<T*> found = root->findChildren<T*>(name);
        for (T* widget : found) {
            if (widget->isVisibleTo(root)) return widget;
        }
        return found.isEmpty() ? nullptr : found.first();
    }
    // The first button under `root` showing `text`.
    static QAbstractButton* button(QWidget* root, const QString& text) {
        for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
            if (b->text() == text && b->isVisibleTo(root)) return b;
        }
        return nullptr;
    }
    static bool showsText(QWidget* root, const QString& text) {
        for (QLabel* label : root->findChildren<QLabel*>()) {
            if (label->text() == text && label->isVisibleTo(root)) return true;
        }
        return false;
    }
    static void saveScreenshot(QWidget* widget, const QString& name) {
        QCoreApplication::processEvents();
        const QString path = QStringLiteral(OMBREL_SETTINGS_ARTIFACT_DIR) + u'/' + name + QStringLiteral(".png");
        EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
    }

    std::unique_ptr<GlobalShortcuts> shortcuts;
    FakeUpdater updater;
    FakeLoginItem loginItem;
    MemoryKeyStore keys;
    FakeCategorizer categorizer;
    QList<QUrl> opened;
    std::shared_ptr<ScriptedFolderPanel> panel = std::make_shared<ScriptedFolderPanel>();
    FakeMessagesServer server;
    QNetworkAccessManager network;
};

}  // namespace ombrel::test
