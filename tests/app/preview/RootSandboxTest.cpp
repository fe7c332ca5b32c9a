// The first preview of an app started by root, as the README's commands run on a fresh machine. Nothing in this
// program's environment turns Chromium's sandbox off (the other web test programs do), so the app has to: Chromium
// cannot start its sandbox for root and aborts the whole process when asked to. The program loads the web engine
// module as the app does.
#include "app/preview/PreviewRenderer.h"
#include "app/preview/WebEngineLoader.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

namespace ombrel::test {
namespace {

TEST(RootSandbox, AsRootTheFirstPreviewLoadsAndTheLogSaysOnceThatTheSandboxIsOff) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the root user cannot start Chromium's sandbox";
    ASSERT_FALSE(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
    QStringList log;
    WebEngineLoader loader([&](const QString& line) { log << line; });
    QWidget window;
    window.resize(600, 400);
    window.show();
    webengine::Engine* engine = WebEngineLoader::engine();
    ASSERT_TRUE(engine);
    for (const char* note : {"# First\n\nThe app is still here.", "# Second\n"}) {
        std::unique_ptr<webengine::Page> page = engine->makePreviewPage(&window);
        std::optional<quint64> loaded;
        page->onLoaded = [&](quint64 id) { loaded = id; };
        const quint64 id = page->load(makePreviewPage({.markdown = QString::fromUtf8(note)}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.has_value(); }, 60000)) << note;
        EXPECT_EQ(*loaded, id);
        delete page->view();
    }
    EXPECT_EQ(log, QStringList({"Preview: the app runs as root, so the web engine starts without its sandbox"}));
}

}  // namespace
}  // namespace ombrel::test

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Whatever runs the tests must not decide this for the app.
    ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    ::unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    ombrel::test::ScopedAppHome home;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
