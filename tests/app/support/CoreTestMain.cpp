// main() of the test programs of layers without widgets: a QCoreApplication, so the code under test runs on an
// event loop exactly as in the app and nothing can reach for a display.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
