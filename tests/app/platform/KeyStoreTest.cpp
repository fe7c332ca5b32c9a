// The key store's caching and failure handling, over the memory keyring.
#include "app/platform/BackgroundWork.h"
#include "tests/app/support/KeyStoreCalls.h"
#include "tests/app/support/MemoryKeyStore.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

const QString& kAccount = kApiKeyAccount;

class KeyStoreTest : public ::testing::Test {
protected:
    KeyStore::ReadResult read() { return readAndWait(store); }
    std::optional<QString> save(const QString& key) { return saveAndWait(store, key); }

    ScopedAppHome home;
    QStringList logLines;
    MemoryKeyStore store{[this](const QString& line) { logLines << line; }};
};

TEST_F(KeyStoreTest, CachesAFoundKeyAndAsksTheKeyringAgainWhileItHasNone) {
    QSignalSpy loaded(&store, &KeyStore::loaded);
    EXPECT_FALSE(store.isLoaded());
    const KeyStore::ReadResult missing = read();
    EXPECT_EQ(missing.key, std::nullopt);
    EXPECT_EQ(missing.error, std::nullopt);
    EXPECT_TRUE(store.isLoaded());
    EXPECT_EQ(loaded.count(), 1);

    // The keyring gets the key later (unlocked, or written by another instance): the next read finds it.
    store.items.insert(kAccount, "sk-ant-later");
    EXPECT_EQ(read().key, "sk-ant-later");
    EXPECT_EQ(store.cachedKey(kAccount), "sk-ant-later");
    EXPECT_EQ(store.readJobs, 2);

    // From now on the process keeps the key it found.
    store.items.insert(kAccount, "sk-ant-changed-elsewhere");
    EXPECT_EQ(read().key, "sk-ant-later");
    EXPECT_EQ(store.readJobs, 2);
    EXPECT_EQ(loaded.count(), 1);
}

// Reads held by the launch ask the keyring only once its held work starts: one job per account for every read
// held, the cache answering meanwhile; from then on reads go to the keyring as they come.
TEST_F(KeyStoreTest, HeldReadsWaitForTheStartAndShareOneJob) {
    store.items.insert(kAccount, "sk-ant-held");
    BackgroundWork launch(BackgroundWork::Launch::held);
    store.startReadsAfterLaunch(launch);
    QStringList answers;
    for (int i = 0; i < 2; ++i) {
        store.read(kAccount, [&](const KeyStore::ReadResult& r) { answers << r.key.value_or("<none>"); });
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(store.readJobs, 0);
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_FALSE(store.isLoaded());

    launch.startHeldWork();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 5000));
    EXPECT_EQ(answers, (QStringList{"sk-ant-held", "sk-ant-held"}));
    EXPECT_EQ(store.readJobs, 1);
    launch.startHeldWork();  // a second start has nothing to do
    EXPECT_EQ(store.readJobs, 1);

    // The key is cached now: a hold does not keep the cache from answering.
    BackgroundWork nextLaunch(BackgroundWork::Launch::held);
    store.startReadsAfterLaunch(nextLaunch);
    EXPECT_EQ(read().key, "sk-ant-held");
    nextLaunch.startHeldWork();
    const QString other = QStringLiteral("other");
    store.read(other, [&](const KeyStore::ReadResult& r) { answers << r.key.value_or("<none>"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 3; }, 5000));
    EXPECT_EQ(answers.last(), "<none>");
    EXPECT_EQ(store.readJobs, 2);
}

TEST_F(KeyStoreTest, SaveReplacesTheItemUpdatesTheCacheAndSignals) {
    QSignalSpy changed(&store, &KeyStore::changed);
    EXPECT_EQ(save("sk-ant-a"), std::nullopt);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store.cachedKey(kAccount), "sk-ant-a");
    EXPECT_EQ(save("sk-ant-b"), std::nullopt);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(store.items, (QHash<QString, QByteArray>{{kAccount, "sk-ant-b"}}));
    EXPECT_EQ(read().key, "sk-ant-b");
    EXPECT_EQ(store.readJobs, 0);
    EXPECT_TRUE(logLines.isEmpty());
}

TEST_F(KeyStoreTest, ALockedKeyringReadsAsNoKeyAndAFailedSaveKeepsTheStoredKeyAndIsLogged) {
    store.items.insert(kAccount, "sk-ant-stored");
    store.locked = true;
    QSignalSpy changed(&store, &KeyStore::changed);
    const KeyStore::ReadResult result = read();
    EXPECT_EQ(result.key, std::nullopt);
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(save("sk-ant-new"), "Cannot create an item in a locked collection");
    EXPECT_EQ(logLines, QStringList{"KeyStore: save failed — Cannot create an item in a locked collection"});
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(store.cachedKey(kAccount), std::nullopt);
    EXPECT_EQ(store.items.value(kAccount), "sk-ant-stored");
    // Unlocked later, the stored key is found.
    store.locked = false;
    EXPECT_EQ(read().key, "sk-ant-stored");
}

TEST_F(KeyStoreTest, WithoutASessionBusEveryJobFailsWithTheKeyringsText) {
    store.noSessionBus = true;
    const KeyStore::ReadResult result = read();
    EXPECT_EQ(result.key, std::nullopt);
    EXPECT_EQ(result.error, "Cannot autolaunch D-Bus without X11 $DISPLAY");
    EXPECT_TRUE(store.isLoaded());
    EXPECT_EQ(save("sk-ant-a"), "Cannot autolaunch D-Bus without X11 $DISPLAY");
    EXPECT_EQ(logLines.size(), 1);
}

TEST_F(KeyStoreTest, AnItemThatIsEmptyOrNotUtf8IsAnErrorNotAKey) {
    for (const QByteArray& bytes : {QByteArray(), QByteArray("sk-\xff\xfe"), QByteArray("sk-\xc3")}) {
        store.items.insert(kAccount, bytes);
        const KeyStore::ReadResult result = read();
        EXPECT_EQ(result.key, std::nullopt) << bytes.toHex().toStdString();
        EXPECT_TRUE(result.error.has_value());
    }
    store.items.insert(kAccount, "sk-ant-\xc3\xa9");
    EXPECT_EQ(read().key, QString::fromUtf8("sk-ant-\xc3\xa9"));
}

TEST_F(KeyStoreTest, OverlappingReadsShareOneJobAndASaveDuringAReadWins) {
    store.jobDelayMs = 100;
    int answers = 0;
    for (int i = 0; i < 3; ++i)
        store.read(kAccount, [&](const KeyStore::ReadResult& r) {
            ++answers;
            EXPECT_EQ(r.key, "sk-ant-saved");
        });
    EXPECT_EQ(store.readJobs, 1);
    // The read saw no item; the save finishes first and its key is the answer.
    store.jobDelayMs = 0;
    EXPECT_EQ(save("sk-ant-saved"), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 3; }, 5000));
    EXPECT_EQ(store.cachedKey(kAccount), "sk-ant-saved");
}

}  // namespace
}  // namespace ombrel::test
