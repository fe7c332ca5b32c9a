// main() of the test programs that show real web pages: the offscreen platform, a private HOME for Chromium's
// files, no sandbox (the tests run as root, where Chromium's sandbox cannot start; the app decides that for
// itself, and the tests of that decision have a main of their own), and the web engine's loader in place, as the
// app's main() has it. The engine starts with the first page, as in the app, and goes after the tests, as at the
// app's quit: a page still there then (one let go without being deleted) fails the program.
#include "app/preview/WebEngineLoader.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

bool aPageOutlivedTheEngine = false;
QtMessageHandler handlerBefore = nullptr;

// Qt's own check, as the engine's profile goes.
void watchForPagesLeftBehind(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QLatin1String("WebEnginePage still not deleted"))) aPageOutlivedTheEngine = true;
    if (handlerBefore) handlerBefore(type, context, text);
    else qt_message_output(type, context, text);
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ombrel::test::ScopedAppHome home;
    QApplication app(argc, argv);
    std::optional<ombrel::WebEngineLoader> webEngine(std::in_place);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    handlerBefore = qInstallMessageHandler(watchForPagesLeftBehind);
    webEngine.reset();
    qInstallMessageHandler(handlerBefore);
    if (aPageOutlivedTheEngine) {
        std::fputs("A web page outlived the engine's profile it uses.\n", stderr);
        return EXIT_FAILURE;
    }
    return result;
}
