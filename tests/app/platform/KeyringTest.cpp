// The key store against a real Secret Service: ctest runs this program inside its own D-Bus session with a
// throw-away gnome-keyring (with-keyring.sh), in a private HOME.
#include "app/platform/KeyStore.h"
#include "tests/app/support/KeyStoreCalls.h"
#include "tests/support/TempDir.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

using test::kApiKeyAccount;
using test::readAndWait;
using test::saveAndWait;

TEST(KeyringTest, TheThrowAwayKeyringIsRunningInAPrivateSession) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus";
    EXPECT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.secrets"))
        << "gnome-keyring-daemon is not serving the Secret Service";
    EXPECT_TRUE(qEnvironmentVariableIsSet("OMBREL_KEYRING_HOME")) << "not started by with-keyring.sh";
}

TEST(KeyringTest, AMissingItemReadsAsNothingWithoutAnError) {
    std::unique_ptr<KeyStore> store = KeyStore::create();
    const KeyStore::ReadResult result = readAndWait(*store);
    EXPECT_EQ(result.key, std::nullopt);
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_TRUE(store->isLoaded());
}

TEST(KeyringTest, SavingTwiceLeavesOnePlainTextItemHoldingTheSecondKey) {
    std::unique_ptr<KeyStore> store = KeyStore::create();
    QSignalSpy changed(store.get(), &KeyStore::changed);
    ASSERT_EQ(saveAndWait(*store, "a"), std::nullopt);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store->cachedKey(kApiKeyAccount), "a");
    ASSERT_EQ(saveAndWait(*store, "b"), std::nullopt);
    EXPECT_EQ(changed.count(), 2);

    int status = -1;
    const QString items = QString::fromStdString(
        test::runCommand("secret-tool search --all server com.ombrelhq.api-keys 2>&1", &status));
    EXPECT_EQ(status, 0) << items.toStdString();
    EXPECT_EQ(items.count("secret = "), 1) << items.toStdString();
    EXPECT_TRUE(items.contains("secret = b\n")) << items.toStdString();
    EXPECT_TRUE(items.contains("attribute.user = anthropic")) << items.toStdString();
    EXPECT_TRUE(items.contains("attribute.type = plaintext")) << items.toStdString();

    // Another process's view: a fresh store reads the key back from the keyring.
    std::unique_ptr<KeyStore> fresh = KeyStore::create();
    EXPECT_EQ(readAndWait(*fresh).key, "b");
}

TEST(KeyringTest, TheKeyIsInNoFileUnderHome) {
    const QByteArray key = "sk-ant-keyring-test-3c9f1e77d2";
    std::unique_ptr<KeyStore> store = KeyStore::create();
    ASSERT_EQ(saveAndWait(*store, QString::fromLatin1(key)), std::nullopt);
    EXPECT_EQ(readAndWait(*KeyStore::create()).key, QString::fromLatin1(key));
    int files = 0;
    QDirIterator it(qEnvironmentVariable("HOME"), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly)) continue;
        ++files;
        EXPECT_FALSE(file.readAll().contains(key)) << file.fileName().toStdString();
    }
    EXPECT_GT(files, 0) << "the keyring's own files were expected under HOME";
}

}  // namespace
}  // namespace ombrel
