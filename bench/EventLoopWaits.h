// Waiting and timing on the Qt event loop, for the benches that drive the app's model.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace ombrel::bench {

// Processes events until `done` holds or `seconds` pass; false on the timeout.
inline bool waitUntil(const std::function<bool()>& done, double seconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Milliseconds that `work` takes on this thread.
inline double timedMs(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

}  // namespace ombrel::bench
