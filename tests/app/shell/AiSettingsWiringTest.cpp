// The whole app object's AI wiring: one key store and one network manager reach the Ask panel, the categorisers, the
// agent panel and the settings window, and the settings window's "Categorize my vault now" drives the app's own
// categoriser against the fake messages server.
#include "app/agent/KeyValidator.h"
#include "app/ai/AutoCategorizer.h"
#include "app/platform/KeyStore.h"
#include "app/settings/SettingsView.h"
#include "app/settings/VaultCategorizer.h"
#include "app/shell/ParvaneApp.h"
#include "core/index/VaultIndex.h"
#include "core/index/VaultStores.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/app/support/FakeUpdater.h"
#include "tests/app/support/MemoryKeyStore.h"
#include "tests/support/FakeMessagesServer.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>

namespace ombrel::test {
namespace {

// Each test builds its own app through makeApp() and holds it in a local variable, so the app is
// destroyed before the fixture's members. The app depends on that order: its environment refers to
// the fixture's workspace and to the address of its server.
class AiSettingsWiringTest : public ShellTest {
protected:
    // The app as it is made at launch, in the tray, with the in-memory keyring and the loopback server.
    std::unique_ptr<ParvaneApp> makeApp() {
        ParvaneApp::Environment environment;
        // The app gets a reference to the fixture's workspace and does not own it, so tests can
        // add folders through the workspace and have the app's categoriser work on them.
        environment.workspace = [this]() -> WorkspaceManager& { return *workspace; };
        environment.trimLog = [] {};
        environment.log = [](const QString&) {};
        environment.makeUpdater = [](Preferences&) { return std::make_unique<FakeUpdater>(); };
        environment.shellPlatform = [] {
            ShellPlatform platform;
            platform.tray = std::make_unique<FakeTrayIcon>(true);
            return platform;
        };
        environment.launchInBackground = true;
        environment.makeShortcuts = [](Preferences& preferences) {
            return std::make_unique<GlobalShortcuts>(preferences, std::make_unique<FakeGlobalShortcutBackend>());
        };
        environment.scratchpadServices = [] {
            ScratchpadServices services;
            // A fixed rectangle keeps the scratchpad's geometry independent of the screen the test
            // runs on.
            services.screenGeometry = [] { return QRect(0, 0, 1440, 875); };
            return services;
        };
        // The raw pointer is taken before ownership moves to the caller, which lets a test put
        // keys into the store later. It stays null until the app calls this factory.
        environment.makeKeyStore = [this] {
            auto store = std::make_unique<MemoryKeyStore>();
            keys = store.get();
            return store;
        };
        environment.llmEndpoint = LlmEndpoint(server.baseUrl());
        return std::make_unique<ParvaneApp>(std::move(environment));
    }

    // Only an exact text match counts, and buttons hidden within root are passed over.
    // isVisibleTo() asks whether the button would show if root did, so root itself need not be on
    // screen. The result is null when nothing matches.
    static QAbstractButton* button(QWidget* root, const QString& text) {
        for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
            if (b->text() == text && b->isVisibleTo(root)) return b;
        }
        return nullptr;
    }
    // A label that does not exist yet reads as an empty string, so callers can poll this before
    // the note has been made.
    static QString categorizeNote(const SettingsView& view) {
        const auto* note = view.page()->findChild<QLabel*>(QStringLiteral("categorizeNote"));
        return note ? note->text() : QString();
    }

    FakeMessagesServer server;
    // Borrowed from the app, so it must not be used once the app is gone.
    MemoryKeyStore* keys = nullptr;
};

TEST_F(AiSettingsWiringTest, OneKeyStoreAndNetworkManagerServeEveryPart) {
    std::unique_ptr<ParvaneApp> app = makeApp();
    // A non-null pointer here shows that the constructor has already run the key store factory.
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(&app->keyStore(), keys) << "the injected store is the app's";
    const SettingsServices settings = app->delegate().settingsServices();
    EXPECT_EQ(settings.keyStore, keys) << "the settings window and onboarding read the app's keyring";
    ASSERT_NE(settings.categorizer, nullptr) << "the settings window is bound to the app's categoriser";
    ASSERT_TRUE(settings.keyCheckClient);

    // The key check runs against the app's endpoint: the loopback server sees the candidate key.
    server.enqueue(QString::fromLatin1(FakeMessagesServer::kCheckModel), FakeReply::message({QStringLiteral("ok")}));
    // The outer optional says whether the callback has run, the inner one carries its error
    // message. An accepted key leaves the outer one set and the inner one empty, so
    // checked.has_value() is true while checked->has_value() is false.
    std::optional<std::optional<QString>> checked;
    KeyValidator::validate(QString::fromLatin1(FakeMessagesServer::kTestKey), settings.keyCheckClient,
                           [&](const std::optional<QString>& message) { checked = message; });
    ASSERT_TRUE(waitUntil([&] { return checked.has_value(); }));
    EXPECT_FALSE(checked->has_value()) << checked->value_or(QString()).toStdString();
    // Calling back() on an empty request list would be undefined, so the test stops here if
    // nothing arrived.
    ASSERT_GE(server.requestCount(), 1);
    EXPECT_EQ(server.requests().back().header("x-api-key"), QByteArray(FakeMessagesServer::kTestKey));
}

TEST_F(AiSettingsWiringTest, CategorizeMyVaultNowRunsTheAppsCategoriserWithTheStoredKey) {
    std::unique_ptr<ParvaneApp> app = makeApp();
    AutoCategorizer& categorizer = app->autoCategorizer();
    app->delegate().showSettingsWindow();
    SettingsView* view = app->delegate().settingsWindow();
    ASSERT_NE(view, nullptr);
    auto* enable = view->page()->findChild<QCheckBox*>(QStringLiteral("smartCategories"));
    ASSERT_NE(enable, nullptr);
    enable->click();
    // The preference is read straight after the click with no wait, so the check box must store it
    // synchronously.
    ASSERT_TRUE(preferences->boolValue(QString::fromLatin1(AutoCategorizer::kEnabledKey)));

    // No key yet: the window's own failure lands in the app's categoriser and comes back to the window.
    ASSERT_NE(button(view->page(), "Categorize my vault now"), nullptr);
    button(view->page(), "Categorize my vault now")->click();
    ASSERT_TRUE(waitUntil([&] { return categorizeNote(*view) == SettingsView::kNoKeyText; }));
    // The comparison covers the failure's text as well as its kind, so the label and the
    // categoriser must carry the same message.
    EXPECT_EQ(categorizer.state(), AutoCategorizer::State(AutoCategorizer::Failed{SettingsView::kNoKeyText}));

    // With a key in the app's keyring and a folder open, the pass asks the server and writes the category.
    keys->items.insert(QString::fromLatin1(KeyStore::kAnthropicAccount), QByteArray(FakeMessagesServer::kTestKey));
    ASSERT_TRUE(workspace->locationList().addLocation(makeFolder("notes")));
    // The folder is indexed after it is added, so the test waits until the note can be found in
    // the index. A pass started earlier could find no note to classify.
    ASSERT_TRUE(waitUntil([&] {
        const auto vaults = workspace->locationList().vaultsInSidebarOrder();
        return vaults.size() == 1 && vaults[0]->fileAtPath("note.md").has_value();
    }));
    server.enqueue(QString::fromLatin1(FakeMessagesServer::kCheckModel),
                   FakeReply::message({QStringLiteral("{\"category\": \"research\", \"confidence\": 0.8}")}, 300));
    button(view->page(), "Categorize my vault now")->click();
    // The count label is waited for before the final note, so the progress display must appear
    // while the pass is still running.
    ASSERT_TRUE(waitUntil([&] { return view->page()->findChild<QLabel*>(QStringLiteral("categorizeCount")); }))
        << "the window shows the running pass";
    ASSERT_TRUE(waitUntil([&] { return categorizeNote(*view) == QStringLiteral("✓ Classified 1 note"); }, 15000));
    EXPECT_EQ(categorizer.state(), AutoCategorizer::State(AutoCategorizer::Completed{1}));
    // Exactly one request for the whole test: the first click, made without a key, sent nothing,
    // and the single note cost one call.
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().front().header("x-api-key"), QByteArray(FakeMessagesServer::kTestKey));

    const std::shared_ptr<VaultIndex> vault = workspace->locationList().vaultsInSidebarOrder().front();
    // Categories are stored under the file's id, not its path, so the id is looked up first.
    const std::int64_t id = vault->fileAtPath("note.md").value().id;
    const std::optional<FileCategory> category =
        vault->read([&](const VaultStores& s) { return s.categories().category(id); });
    ASSERT_TRUE(category);
    EXPECT_EQ(category->category, "research");
    // The category came from the pass, so it must not be marked as one set by hand.
    EXPECT_FALSE(category->isManual);
}

}  // namespace
}  // namespace ombrel::test
