// main() of the test programs that show real web pages: the offscreen platform, a private HOME for Chromium's
// files, no sandbox (the tests run as root, where Chromium's sandbox cannot start; the app decides that for
// itself, and the tests of that decision have a main of their own), and the web engine's loader in place, as the
// app's main() has it. The engine starts with the first page, as in the app.
#include "app/preview/WebEngineLoader.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ombrel::test::ScopedAppHome home;
    QApplication app(argc, argv);
    ombrel::WebEngineLoader webEngine;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
