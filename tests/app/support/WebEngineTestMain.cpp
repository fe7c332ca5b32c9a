// main() of the test programs that show real web pages: the offscreen platform, a private HOME for Chromium's
// files, no sandbox (the tests run as root, where Chromium's sandbox cannot start; only this program turns it
// off, never the app), and the app's schemes registered before the application exists, as the app's main() does.
#include "app/preview/PreviewProfile.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ombrel::test::ScopedAppHome home;
    ombrel::PreviewProfile::registerSchemes();
    QApplication app(argc, argv);
    ombrel::PreviewProfile profile;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
