// The app on a real X display (a private Xvfb), where windows get X window ids and the platform draws them as it
// does on a desktop. The program loads the web engine module as the app does and links none of the engine.
#include "app/preview/PreviewView.h"
#include "app/preview/WebEngineLoader.h"
#include "app/shell/DetailPane.h"
#include "app/shell/DocumentArea.h"
#include "tests/app/editor/RunningApp.h"
#include "tests/app/support/ScopedAppHome.h"
#include "tests/support/XvfbServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace ombrel::test {
namespace {

// Whether a library whose file name contains `name` is mapped into this process.
bool mapped(const QByteArray& name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

TEST(RealDisplay, TheFirstPreviewLoadsTheEngineThenAndKeepsTheWindowItsXWindow) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    const QString notes = qEnvironmentVariable("HOME") + "/notes";
    ASSERT_TRUE(QDir().mkpath(notes));
    QFile note(notes + "/Plan.md");
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("# Plan\n\nA paragraph to show.\n");
    note.close();

    RunningApp running({note.fileName()});
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return running.workspace->documentTabs().currentFileURL().has_value(); }, 10000));
    // The launch maps none of the engine's libraries.
    EXPECT_FALSE(mapped("libQt6WebEngineCore"));
    EXPECT_FALSE(mapped("libombrel-webengine"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.window->windowHandle()->isExposed(); }, 10000));
    const WId windowId = running.window->winId();
    const QWindow* handle = running.window->windowHandle();

    running.workspace->documentTabs().setCurrentViewMode(ViewMode::preview);
    auto* preview = qobject_cast<PreviewView*>(running.window->findChild<DetailPane*>()->documentArea()->preview());
    ASSERT_TRUE(preview);
    const PreviewCoordinator& coordinator = preview->coordinator();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return coordinator.webView() && coordinator.didInitialLoad && !coordinator.isLoadingContent; }, 60000));
    EXPECT_TRUE(mapped("libQt6WebEngineCore"));
    // The same window, with the same X window: not made anew for the web view.
    EXPECT_EQ(running.window->windowHandle(), handle);
    EXPECT_EQ(running.window->winId(), windowId);
    EXPECT_EQ(running.window->windowHandle()->surfaceType(), QSurface::RasterSurface);
}

}  // namespace
}  // namespace ombrel::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    ombrel::test::XvfbServer x;
    if (x.display().empty()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ombrel::test::ScopedAppHome home;
    QApplication app(argc, argv);
    ombrel::WebEngineLoader webEngine;
    return RUN_ALL_TESTS();
}
