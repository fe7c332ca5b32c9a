// The key store without a reachable session bus: the bus address names a socket that does not exist, set before
// this program first talks to D-Bus, so nothing here can reach a developer's real keyring.
#include "app/platform/KeyStore.h"
#include "tests/app/support/KeyStoreCalls.h"
#include "tests/app/support/ScopedAppHome.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(KeyringNoBusTest, ReadAndSaveFailWithAnErrorThatReadersTakeAsNoKey) {
    test::ScopedAppHome home;
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + home.path().c_str() + "/does-not-exist/bus");
    qunsetenv("DISPLAY");
    QStringList logLines;
    std::unique_ptr<KeyStore> store = KeyStore::create([&](const QString& line) { logLines << line; });

    const KeyStore::ReadResult read = test::readAndWait(*store);
    EXPECT_EQ(read.key, std::nullopt);
    ASSERT_TRUE(read.error.has_value());
    EXPECT_FALSE(read.error->isEmpty());
    EXPECT_TRUE(store->isLoaded());

    const std::optional<QString> saved = test::saveAndWait(*store, "sk-ant-a");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(logLines, QStringList{"KeyStore: save failed — " + *saved});
    EXPECT_EQ(store->cachedKey(KeyStore::kAnthropicAccount), std::nullopt);
}

}  // namespace
}  // namespace ombrel
