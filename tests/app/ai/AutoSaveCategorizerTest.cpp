// The after-save categoriser: one request a second after the last save of a note, none for short, unchanged,
// manually categorised or unindexed notes, the first vault in sidebar order, and one pending task per file.
#include "app/ai/AutoSaveCategorizer.h"
#include "tests/app/ai/AiFixture.h"
#include "tests/app/support/ManualClock.h"

namespace ombrel::test {
namespace {

class AutoSaveCategorizerTest : public AiTest {
protected:
    AutoSaveCategorizerTest() {
        enable();
        cacheKey();  // schedules happen at once, so "nothing pending" means done
    }

    std::unique_ptr<AutoSaveCategorizer> make(std::vector<std::shared_ptr<VaultIndex>> vaults) {
        return std::make_unique<AutoSaveCategorizer>(preferences, keys, network, endpoint,
                                                     [vaults] { return vaults; }, recorder());
    }
    // Waits until nothing is pending any more.
    static bool settle(const AutoSaveCategorizer& c) {
        return QTest::qWaitFor([&] { return c.pendingCount() == 0; }, 20000);
    }

    const std::string longText = std::string(100, 'x');
};

TEST_F(AutoSaveCategorizerTest, SavesWithinASecondGiveOneRequestASecondAfterTheLast) {
    AiVault vault;
    const QString a = toQString(vault.write("a.md", longText));
    const QString b = toQString(vault.write("b.md", longText + "b"));
    vault.pass();
    const auto categorizer = make({vault.index});
    enqueue(categoryReply("idea"));
    enqueue(categoryReply("todo"));

    ManualClock clock;
    categorizer->scheduleAfterSave(a);
    EXPECT_EQ(clock.advance(300), 0);
    categorizer->scheduleAfterSave(a);
    EXPECT_EQ(clock.advance(300), 0);
    categorizer->scheduleAfterSave(a);
    // The second starts again with every save: nothing a moment before it is up, the task when it is.
    EXPECT_EQ(clock.advance(AutoSaveCategorizer::kDelayMs - 1), 0);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(clock.advance(1), 1);
    ASSERT_TRUE(waitForRequests(1));
    ASSERT_TRUE(settle(*categorizer));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(logLines, QStringList{QStringLiteral("AutoSaveCategorizer: a.md \u2192 idea (0.93)")});
    EXPECT_EQ(vault.category("a.md")->contentHash, vault.index->fileAtPath("a.md")->contentHash);

    // Two notes 0.3 s apart are two tasks.
    enqueue(categoryReply("idea"));
    categorizer->scheduleAfterSave(b);
    vault.write("a.md", longText + "changed");
    vault.pass();
    EXPECT_EQ(clock.advance(300), 0);
    categorizer->scheduleAfterSave(a);
    EXPECT_EQ(clock.advance(AutoSaveCategorizer::kDelayMs), 2);
    ASSERT_TRUE(settle(*categorizer));
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(AutoSaveCategorizerTest, LeavesShortUnchangedManualAndUnknownNotesAlone) {
    AiVault vault;
    // 79 and 80 graphemes after trimming, whatever white space surrounds them (an emoji with a tone counts one).
    const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    const QString short79 = toQString(vault.write("short.md", "\n\u2028  " + thumbs + std::string(78, 'y') + " \t\n"));
    const QString just80 = toQString(vault.write("long.md", "\n\n" + thumbs + std::string(79, 'y') + "\n"));
    const QString manual = toQString(vault.write("manual.md", longText));
    vault.pass();
    vault.index->write([&](VaultStores& s) { s.categories().setCategory(vault.id("manual.md"), "idea", 1, "", true); });
    const QString unindexed = toQString(vault.write("new.md", longText));
    const auto categorizer = make({vault.index});
    enqueue(categoryReply("journal"));

    for (const QString& path : {short79, just80, manual, unindexed}) categorizer->scheduleAfterSave(path);
    ASSERT_TRUE(settle(*categorizer));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(userText(0).startsWith("FILENAME: long.md\n\n")) << userText(0).toStdString();
    EXPECT_EQ(vault.category("manual.md")->category, "idea");

    // Saved again unchanged: the row's hash matches the file, nothing is sent; one character changed: one request.
    categorizer->scheduleAfterSave(just80);
    ASSERT_TRUE(settle(*categorizer));
    EXPECT_EQ(server.requestCount(), 1);
    vault.write("long.md", "\n\n" + thumbs + std::string(79, 'z') + "\n");
    enqueue(categoryReply("todo"));
    categorizer->scheduleAfterSave(just80);
    ASSERT_TRUE(settle(*categorizer));
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(AutoSaveCategorizerTest, NothingIsScheduledOrSentWithoutTheFeatureOrAKey) {
    AiVault vault;
    const QString a = toQString(vault.write("a.md", longText));
    vault.pass();
    const auto categorizer = make({vault.index});

    enable(false);
    categorizer->scheduleAfterSave(a);
    EXPECT_EQ(categorizer->pendingCount(), 0);

    // Switched off within the second.
    enable(true);
    categorizer->scheduleAfterSave(a);
    EXPECT_EQ(categorizer->pendingCount(), 1);
    enable(false);
    ASSERT_TRUE(settle(*categorizer));

    // No key item (or an empty one, which the key store reads as no key): nothing is scheduled.
    enable(true);
    MemoryKeyStore noKeys;
    AutoSaveCategorizer withoutKey(preferences, noKeys, network, endpoint, [&] { return std::vector{vault.index}; });
    withoutKey.scheduleAfterSave(a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return noKeys.readJobs == 1; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(withoutKey.pendingCount(), 0);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AutoSaveCategorizerTest, ANoteInsideTwoVaultsIsWrittenInTheFirstInSidebarOrder) {
    AiVault outer;
    outer.write("sub/.keep", "");
    AiVault inner(outer.abs("sub"));
    const QString note = toQString(outer.write("sub/n.md", longText));
    outer.pass();
    inner.pass();
    enqueue(categoryReply("idea"));
    const auto categorizer = make({inner.index, outer.index});
    categorizer->scheduleAfterSave(note);
    ASSERT_TRUE(settle(*categorizer));
    EXPECT_EQ(inner.category("n.md")->category, "idea");
    EXPECT_FALSE(outer.category("sub/n.md"));
}

TEST_F(AutoSaveCategorizerTest, ASaveDuringARequestCancelsItAndTheNewerTaskStaysCancellable) {
    AiVault vault;
    const QString a = toQString(vault.write("n.md", longText));
    vault.pass();
    const auto categorizer = make({vault.index});
    enqueue(categoryReply("idea", 0.5, 3000));
    enqueue(categoryReply("idea", 0.5, 3000));
    enqueue(FakeReply::status(500));

    categorizer->scheduleAfterSave(a);
    ASSERT_TRUE(waitForRequests(1));
    categorizer->scheduleAfterSave(a);  // aborts the first request
    ASSERT_TRUE(waitForRequests(2));
    categorizer->scheduleAfterSave(a);  // must still reach the second task and abort it
    ASSERT_TRUE(waitForRequests(3));
    ASSERT_TRUE(settle(*categorizer));
    EXPECT_EQ(logLines, (QStringList{QStringLiteral("AutoSaveCategorizer skipped n.md: Operation canceled"),
                                     QStringLiteral("AutoSaveCategorizer skipped n.md: Operation canceled"),
                                     QStringLiteral("AutoSaveCategorizer skipped n.md: Anthropic returned HTTP 500")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.closedAt(1).has_value(); }, 5000));
    EXPECT_FALSE(vault.category("n.md"));
}

}  // namespace
}  // namespace ombrel::test
