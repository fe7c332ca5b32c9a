// ombrel: the desktop app. "ombrel [--background] [--new-scratchpad | --ask] [FILE|FOLDER]...": a second launch
// hands its request (a command, files and folders, or a request to show the window) to the running app and ends.
// The two commands are what a desktop binds to keys where the app cannot grab them itself.
#include "app/platform/BackgroundWork.h"
#include "app/platform/FreedMemory.h"
#include "app/platform/QuitSignals.h"
#include "app/platform/SingleInstance.h"
#include "app/preview/WebEngineLoader.h"
#include "app/shell/LaunchEnvironment.h"
#include "app/shell/ParvaneApp.h"
#include "core/sys/DiagnosticLog.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace {

int runApp(int argc, char** argv) {
    ombrel::mapLargeBlocksApart();
    QApplication application(argc, argv);
    // Loads the web engine on the first preview or PDF, not here; it goes after the windows, which all pages live in.
    ombrel::WebEngineLoader webEngine;
    QApplication::setApplicationName(QStringLiteral("Ombrel"));
    QApplication::setApplicationVersion(QStringLiteral(OMBREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("ombrel"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Markdown notes with AI"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption background(QStringLiteral("background"),
                                        QStringLiteral("Start in the system tray without a window."));
    parser.addOption(background);
    const QCommandLineOption newScratchpad(QStringLiteral("new-scratchpad"), QStringLiteral("Open a new scratchpad."));
    const QCommandLineOption ask(QStringLiteral("ask"), QStringLiteral("Show or hide the Ask panel."));
    parser.addOption(newScratchpad);
    parser.addOption(ask);
    parser.addPositionalArgument(QStringLiteral("paths"), QStringLiteral("Notes to open, folders to add."),
                                 QStringLiteral("[FILE|FOLDER...]"));
    parser.process(application);

    ombrel::LaunchRequest request;
    for (const QString& argument : parser.positionalArguments()) request.paths << QFileInfo(argument).absoluteFilePath();
    if (parser.isSet(newScratchpad)) request.command = QStringLiteral("newScratchpad");
    else if (parser.isSet(ask)) request.command = QStringLiteral("askOmbrel");

    std::unique_ptr<ombrel::SingleInstance> instance = ombrel::SingleInstance::create();
    if (!instance->becomePrimary()) {
        // A command goes as a request of its own, after the files it came with.
        ombrel::LaunchRequest open;
        open.paths = request.paths;
        ombrel::LaunchRequest command;
        command.command = request.command;
        bool delivered = true;
        if (!open.paths.isEmpty() || command.command.isEmpty()) delivered = instance->sendToPrimary(open);
        if (delivered && !command.command.isEmpty()) delivered = instance->sendToPrimary(command);
        if (delivered) return 0;
    }

    // Before any window: from here a logout or a kill ends the app through its own quit, once its loop runs.
    ombrel::QuitSignals quitSignals;
    QApplication::setQuitOnLastWindowClosed(false);
    // A first launch with a command starts in the tray, as --background does, and runs the command once launched.
    const bool launchInBackground = parser.isSet(background) || !request.command.isEmpty();
    ombrel::ParvaneApp app(ombrel::launchEnvironment(launchInBackground));
    QObject::connect(instance.get(), &ombrel::SingleInstance::requestReceived, &app.delegate(),
                     &ombrel::ParvaneAppDelegate::handleLaunchRequest);
    QObject::connect(&quitSignals, &ombrel::QuitSignals::received, &app.delegate(),
                     &ombrel::ParvaneAppDelegate::quitWithoutQuestions);
    app.finishLaunchingWhenRunning(request.paths, request.command);
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    const int status = runApp(argc, argv);
    // The quit is complete: the notes are saved and the windows gone. A render or a print the quit let go may still
    // be using the process's statics, which its exit handlers would take down under it: the process ends without them.
    if (!ombrel::BackgroundWork::finishLetGoWork()) {
        ombrel::DiagnosticLog::waitForPendingWrites();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
