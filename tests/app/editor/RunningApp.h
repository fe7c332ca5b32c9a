// The app as a user starts it: its real services in the test's private HOME, launched on some folders, the main
// window shown and the first-run sheet closed. Torn down, every window goes.
#pragma once

#include "app/shell/MainWindow.h"
#include "app/shell/ParvaneApp.h"
#include "app/workspace/WorkspaceManager.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace ombrel::test {

// Copies a folder with everything in it (the sample vault into a test's HOME).
void copyFolder(const QString& from, const QString& to);
// The sample vault copied into `home` as "Notes"; its path.
QString copySampleVault(const QString& home);

// The app's real environment on `workspace`, with an in-memory keyring and a quit that leaves the test's event
// loop running.
ParvaneApp::Environment testAppEnvironment(WorkspaceManager& workspace);

class RunningApp {
public:
    // Check `window` before use: null when the launch did not complete (the failure is reported).
    explicit RunningApp(const QStringList& folders);
    // `adjust` changes the app's environment before it starts (another key store, a loopback LLM endpoint).
    RunningApp(const QStringList& folders, const std::function<void(ParvaneApp::Environment&)>& adjust);
    ~RunningApp();

    std::unique_ptr<WorkspaceManager> workspace;
    std::unique_ptr<ParvaneApp> app;
    MainWindow* window = nullptr;

private:
    void launch(const QStringList& folders, const std::function<void(ParvaneApp::Environment&)>& adjust = {});
};

}  // namespace ombrel::test
