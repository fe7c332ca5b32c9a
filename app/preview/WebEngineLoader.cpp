/*
 * Finds the engine's shared library on disk, loads it and keeps the one engine it starts. The
 * static accessors go through owner_, the single live loader, so callers need no reference to it.
 * The first engine() call runs start(), which picks the first candidate that is a file, resolves
 * the start function and passes it a Setup with scripts, library files and the log. Each failure
 * on that path logs a line and leaves engine_ empty, which callers see as null.
 */
#include "app/preview/WebEngineLoader.h"

#include "app/platform/CoreConversions.h"
#include "app/preview/WebLibraries.h"
#include "app/preview/markdown/LocalImageSources.h"
#include "app/preview/markdown/PageTexts.h"
#include "core/sys/DiagnosticLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace ombrel {

WebEngineLoader* WebEngineLoader::owner_ = nullptr;

WebEngineLoader::WebEngineLoader(Log log) : log_(std::move(log)) {
    Q_ASSERT(!owner_);
    if (!log_) log_ = [](const QString& line) { DiagnosticLog::log(toStdString(line)); };
    owner_ = this;
}

WebEngineLoader::~WebEngineLoader() {
    // owner_ still points here while the engine is torn down; tried_ is already true then, so a
    // call to engine() cannot start a second one.
    engine_.reset();
    if (owner_ == this) owner_ = nullptr;
}

webengine::Engine* WebEngineLoader::engine() {
    if (!owner_) return nullptr;
    if (!owner_->tried_) owner_->start();
    return owner_->engine_.get();
}

bool WebEngineLoader::isStarted() { return owner_ && owner_->engine_; }

QStringList WebEngineLoader::moduleCandidates(const QString& applicationDirPath) {
    const QDir dir(applicationDirPath);
    // cleanPath drops the trailing slash, hence the separate '/': /opt/x/bin gives
    // /opt/x/lib/ombrel/libombrel-webengine.so.
    QStringList candidates{dir.filePath(kModuleFileName), QDir::cleanPath(dir.filePath(QStringLiteral("../lib/ombrel/")) +
                                                                          u'/' + QLatin1String(kModuleFileName))};
#ifdef OMBREL_WEBENGINE_MODULE_BUILD_PATH
    candidates << QStringLiteral(OMBREL_WEBENGINE_MODULE_BUILD_PATH);
#endif
    return candidates;
}

void WebEngineLoader::start() {
    // Set before any work, so that every early return below still counts as the one try.
    tried_ = true;
    QString path;
    for (const QString& candidate : moduleCandidates(QCoreApplication::applicationDirPath())) {
        if (QFileInfo(candidate).isFile()) {
            path = candidate;
            break;
        }
    }
    if (path.isEmpty()) {
        log_(QStringLiteral("Preview: the web engine module %1 is missing").arg(QLatin1String(kModuleFileName)));
        return;
    }
    QLibrary library(path);  // stays loaded for the life of the process
    // Loaded after the application, the engine's libraries warn that it shares no OpenGL context with them; it draws
    // in software and needs none.
    static QtMessageHandler handlerBefore = nullptr;
    // A Qt message handler is a plain function pointer and the lambda can capture nothing, so the
    // previous handler sits in a static.
    handlerBefore = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.startsWith(QLatin1String("Qt WebEngine seems to be initialized from a plugin"))) return;
        if (handlerBefore) handlerBefore(type, context, text);
        else qt_message_output(type, context, text);
    });
    library.load();
    qInstallMessageHandler(handlerBefore);
    const auto startEngine = reinterpret_cast<webengine::StartFunction>(library.resolve(webengine::kStartFunctionName));
    // A failed load ends here too, since nothing can be resolved from it.
    if (!startEngine) {
        log_(QStringLiteral("Preview: the web engine could not be loaded: %1").arg(library.errorString()));
        return;
    }

    webengine::Setup setup;
    setup.messageBridgeScript = toQString(markdown::messageBridgeUserScript());
    setup.copyButtonsScript = toQString(markdown::copyButtonsUserScript());
    setup.libraryFolder = webLibraryFolder();
    for (const std::string& name : presentWebLibraries()) setup.libraryNames << toQString(name);
    setup.imageType = [](const QString& file) {
        return toQByteArray(markdown::mimeTypeForPath(toStdString(file)));
    };
    setup.log = log_;
    // The module compares the version before it reads the setup, and returns null on a mismatch;
    // otherwise engine_ owns the result.
    engine_.reset(startEngine(webengine::kInterfaceVersion, setup));
    if (!engine_) log_(QStringLiteral("Preview: the web engine module %1 belongs to another build").arg(path));
}

}  // namespace ombrel
