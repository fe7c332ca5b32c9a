#include "tests/app/editor/RunningApp.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace ombrel::test {

RunningApp::RunningApp(const QStringList& folders) { launch(folders); }

void RunningApp::launch(const QStringList& folders) {
    workspace = std::make_unique<WorkspaceManager>(WorkspaceServices::production());
    ParvaneApp::Environment environment = ParvaneApp::Environment::production(false);
    environment.workspace = [this]() -> WorkspaceManager& { return *workspace; };
    environment.shellServices = [] {
        ShellServices services = ShellServices::production();
        services.quit = [] {};
        return services;
    };
    app = std::make_unique<ParvaneApp>(std::move(environment));
    app->finishLaunchingWhenRunning(folders);
    MainWindow* shown = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (shown = app->delegate().mainWindow()) && shown->isVisible(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->delegate().onboardingSheet() != nullptr; }, 5000));
    app->delegate().onboardingSheet()->close();  // closing the first-run sheet skips it
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->delegate().onboardingSheet(); }, 5000));
    window = shown;
}

RunningApp::~RunningApp() {
    app.reset();
    workspace.reset();
    for (QWidget* top : QApplication::topLevelWidgets()) top->close();
    QApplication::processEvents();
}

}  // namespace ombrel::test
