// ombrel: the desktop app. "ombrel [--background] [FILE|FOLDER]...": a second launch hands its files and
// folders (or a request to show the window) to the running app and ends.
#include "app/platform/SingleInstance.h"
#include "app/preview/PreviewProfile.h"
#include "app/shell/ParvaneApp.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>

int main(int argc, char** argv) {
    ombrel::PreviewProfile::registerSchemes();
    QApplication application(argc, argv);
    // Made on the first preview or PDF, not here; it goes after the windows, which all pages live in.
    ombrel::PreviewProfile previewProfile;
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
    parser.addPositionalArgument(QStringLiteral("paths"), QStringLiteral("Notes to open, folders to add."),
                                 QStringLiteral("[FILE|FOLDER...]"));
    parser.process(application);

    ombrel::LaunchRequest request;
    for (const QString& argument : parser.positionalArguments()) request.paths << QFileInfo(argument).absoluteFilePath();

    std::unique_ptr<ombrel::SingleInstance> instance = ombrel::SingleInstance::create();
    if (!instance->becomePrimary() && instance->sendToPrimary(request)) return 0;

    QApplication::setQuitOnLastWindowClosed(false);
    ombrel::ParvaneApp app(ombrel::ParvaneApp::Environment::production(parser.isSet(background)));
    QObject::connect(instance.get(), &ombrel::SingleInstance::requestReceived, &app.delegate(),
                     &ombrel::ParvaneAppDelegate::handleLaunchRequest);
    app.finishLaunchingWhenRunning(request.paths);
    return QApplication::exec();
}
