/*
 * Covers desktop services one by one: the byte form of a launch request, its delivery from a
 * second instance to the primary over a local socket, the conditions for an update check, the
 * colour scheme values and the tray. The socket tests build on the encoding ones, because what
 * sendToPrimary hands over comes out of requestReceived as a LaunchRequest again. Results that
 * arrive by signal are collected in a QSignalSpy, which is attached before the step that triggers
 * them.
 */
#include "app/platform/FeedUpdater.h"
#include "app/platform/LocalSocketSingleInstance.h"
#include "app/platform/PortalColorSchemeDetector.h"
#include "app/platform/Preferences.h"
#include "app/platform/TrayIcon.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QDBusVariant>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

using test::ScopedAppHome;

TEST(LaunchRequestTest, RoundTripsAndRejectsWhatIsNotARequest) {
    for (const LaunchRequest& request :
         {LaunchRequest{}, LaunchRequest{{"/notes/a.md", "/notes/folder with space"}}, LaunchRequest{{}, "newScratchpad"},
          LaunchRequest{{}, "askOmbrel"}}) {
        // The target starts with a path and a command that must both be overwritten. With a blank
        // target, the empty request would compare equal even if decode had left the fields alone.
        LaunchRequest decoded{{"/stale"}, "askOmbrel"};
        ASSERT_TRUE(LaunchRequest::decode(request.encode(), decoded));
        EXPECT_EQ(decoded.paths, request.paths);
        EXPECT_EQ(decoded.command, request.command);
        EXPECT_EQ(decoded.isReopen(), request.isReopen());
    }
    // The forms older launches send still decode, and a command is written as its own form.
    const struct {
        const char* bytes;
        QStringList paths;
        QString command;
    } forms[] = {{R"({"reopen":true})", {}, ""},
                 {R"({"open":["/notes/a.md"]})", {"/notes/a.md"}, ""},
                 {R"({"command":"newScratchpad"})", {}, "newScratchpad"}};
    for (const auto& form : forms) {
        LaunchRequest decoded;
        ASSERT_TRUE(LaunchRequest::decode(form.bytes, decoded)) << form.bytes;
        EXPECT_EQ(decoded.paths, form.paths);
        EXPECT_EQ(decoded.command, form.command);
    }
    const LaunchRequest scratchpad{{}, "newScratchpad"};
    // The comparison is byte for byte: a command is written without an open or reopen key, and the
    // trailing newline is part of the encoded form.
    EXPECT_EQ(scratchpad.encode(), QByteArray(R"({"command":"newScratchpad"})") + '\n');
    // Each entry misses a different rule: input that is no JSON object, an object without a known
    // key, open that is no array, a relative path, a list item that is no string, reopen set to
    // false, and commands that are unknown, empty, not a string or differ only in case.
    for (const char* bad : {"", "garbage", "[]", "{}", R"({"open":"x"})", R"({"open":["relative.md"]})",
                            R"({"open":[1]})", R"({"reopen":false})", R"({"command":"rm -rf"})", R"({"command":""})",
                            R"({"command":1})", R"({"command":"NewScratchpad"})"}) {
        LaunchRequest out;
        EXPECT_FALSE(LaunchRequest::decode(bad, out)) << bad;
    }
}

class SingleInstanceTest : public ::testing::Test {
protected:
    ScopedAppHome home;
    // The initialiser reads home, so home has to stay declared above it: members are initialised
    // in declaration order.
    QString socketPath = QString::fromStdString(home.path()) + "/ombrel.socket";
};

TEST_F(SingleInstanceTest, OnlyOnePrimaryAndRequestsReachIt) {
    auto primary = std::make_unique<LocalSocketSingleInstance>(socketPath);
    ASSERT_TRUE(primary->becomePrimary());
    QSignalSpy received(primary.get(), &SingleInstance::requestReceived);

    LocalSocketSingleInstance second(socketPath);
    EXPECT_FALSE(second.becomePrimary());
    ASSERT_TRUE(second.sendToPrimary({{"/notes/a.md"}}));
    ASSERT_TRUE(second.sendToPrimary({}));
    // A successful send does not mean the signal has been emitted yet. qWaitFor processes events
    // while it polls, for up to 5000 ms, and the two requests are then checked in the order they
    // were sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }, 5000));
    EXPECT_EQ(received.at(0).at(0).value<LaunchRequest>().paths, QStringList({"/notes/a.md"}));
    EXPECT_TRUE(received.at(1).at(0).value<LaunchRequest>().isReopen());

    // A message that is not a request is dropped and the primary keeps listening.
    QLocalSocket raw;
    raw.connectToServer(socketPath);
    ASSERT_TRUE(raw.waitForConnected(2000));
    raw.write("not json\n");
    raw.waitForBytesWritten(2000);
    // Two requests have been counted so far, so this valid one, sent after the bad bytes, brings
    // the count to 3.
    ASSERT_TRUE(second.sendToPrimary({}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 3; }, 5000));

    // Once the primary is gone, the next launch takes over.
    primary.reset();
    LocalSocketSingleInstance next(socketPath);
    EXPECT_TRUE(next.becomePrimary());
}

TEST(DesktopLayersTest, FeedUpdaterCanCheckOnlyWithAWebFeed) {
    ScopedAppHome home;
    Preferences preferences(Preferences::defaultFilePath());
    FeedUpdater updater(preferences);
    QSignalSpy changed(&updater, &Updater::canCheckForUpdatesChanged);
    preferences.setText(Updater::kFeedURLKey, "https://example.org/releases.xml");
    // The feed is already set to a web address here, so the false answer comes from start() not
    // having been called.
    EXPECT_FALSE(updater.canCheckForUpdates());  // not started
    updater.start();
    EXPECT_TRUE(updater.canCheckForUpdates());
    for (const char* notAFeed : {"", "ftp://example.org/feed", "file:///etc/passwd", "https://", "not a url"}) {
        preferences.setText(Updater::kFeedURLKey, notAFeed);
        EXPECT_FALSE(updater.canCheckForUpdates()) << notAFeed;
    }
    // At least two changes are due: to true after start() and back to false at the first unusable
    // feed. The lower bound leaves room for further signals.
    EXPECT_GE(changed.size(), 2);
}

TEST(DesktopLayersTest, PortalColorSchemeValues) {
    EXPECT_EQ(PortalColorSchemeDetector::darkFromPortalValue(QVariant(1u)), true);
    EXPECT_EQ(PortalColorSchemeDetector::darkFromPortalValue(QVariant(2u)), false);
    // The value 1 inside a QDBusVariant must give the same answer as a bare 1, so the wrapper has
    // to be opened before the number is read.
    EXPECT_EQ(PortalColorSchemeDetector::darkFromPortalValue(QVariant::fromValue(QDBusVariant(QVariant(1u)))), true);
    EXPECT_FALSE(PortalColorSchemeDetector::darkFromPortalValue(QVariant(0u)));
    EXPECT_FALSE(PortalColorSchemeDetector::darkFromPortalValue(QVariant("dark")));
    // Without a portal on the bus the platform palette decides.
    const auto detector = ColorSchemeDetector::create();
    // Compared with the palette's own answer and not with a constant, so the test holds for a
    // light and a dark palette alike.
    EXPECT_EQ(detector->systemPrefersDark(), PortalColorSchemeDetector::paletteIsDark());
}

// The result is dereferenced at once, so create() has to return an object even where no tray
// exists; isAvailable() carries the answer.
TEST(DesktopLayersTest, NoTrayUnderTheOffscreenPlatform) { EXPECT_FALSE(TrayIcon::create()->isAvailable()); }

}  // namespace
}  // namespace ombrel
