// Loads the web engine module (WebEngine.h) the first time a page is needed, starts its engine with what the engine
// needs of the app, and ends it. main() owns the one loader, made right after the application and so destroyed
// after the windows: the engine outlives every page in it. Main thread only.
#pragma once

#include "app/preview/WebEngine.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace ombrel {

class WebEngineLoader {
public:
    using Log = std::function<void(const QString& line)>;

    // `log` takes the engine's lines; the diagnostic log when none is given.
    explicit WebEngineLoader(Log log = {});
    ~WebEngineLoader();
    WebEngineLoader(const WebEngineLoader&) = delete;
    WebEngineLoader& operator=(const WebEngineLoader&) = delete;

    // The engine, loaded and started on the first call. None without a live loader, or when the module cannot be
    // loaded: that is logged once and not tried again.
    static webengine::Engine* engine();
    // Whether the engine has been started in this process.
    static bool isStarted();

    // Where the module is looked for, first found first: beside the executable, in ../lib/ombrel, then where the
    // build put it.
    static QStringList moduleCandidates(const QString& applicationDirPath);
    static constexpr const char* kModuleFileName = "libombrel-webengine.so";

private:
    void start();

    static WebEngineLoader* owner_;
    Log log_;
    bool tried_ = false;
    std::unique_ptr<webengine::Engine> engine_;
};

}  // namespace ombrel
