/*
 * Runs each timer on one of two engines, chosen at start: the installed clock if there is one,
 * otherwise the timer's own QTimer. A non-null clock_ marks a timer as armed on a clock, and
 * stopping or destroying it disarms it there.
 */
#include "app/platform/AppTimer.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace ombrel {
namespace {

std::atomic<AppTimerClock*> installedClock{nullptr};

}  // namespace

AppTimer::AppTimer(QObject* parent) : QObject(parent), qtTimer_(this) {
    connect(&qtTimer_, &QTimer::timeout, this, &AppTimer::timeout);
}

AppTimer::~AppTimer() {
    if (clock_) clock_->disarm(*this);
}

bool AppTimer::isActive() const { return clock_ != nullptr || qtTimer_.isActive(); }

void AppTimer::start() {
    stop();
    if (AppTimerClock* clock = installedClock.load()) {
        // Remembered so that a later stop reaches the clock that armed the timer, even if another
        // has been installed since.
        clock_ = clock;
        clock->arm(*this, intervalMs_);
        return;
    }
    qtTimer_.setSingleShot(singleShot_);
    qtTimer_.start(intervalMs_);
}

void AppTimer::start(int ms) {
    intervalMs_ = ms;
    start();
}

void AppTimer::stop() {
    if (clock_) {
        clock_->disarm(*this);
        clock_ = nullptr;
    }
    qtTimer_.stop();
}

void AppTimer::fire() {
    // As a QTimer: inactive before a single shot's slots run, already running again before a repeating one's.
    if (singleShot_) clock_ = nullptr;
    else clock_->arm(*this, intervalMs_);
    emit timeout();
}

qint64 AppTimer::nowMs() {
    if (const AppTimerClock* clock = installedClock.load()) return clock->nowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

AppTimerClock::~AppTimerClock() = default;

void AppTimerClock::install(AppTimerClock* clock) { installedClock.store(clock); }

AppTimerClock* AppTimerClock::installed() { return installedClock.load(); }

void AppTimerClock::resumeOnQtTimer(AppTimer& timer, int remainingMs) {
    timer.clock_ = nullptr;
    timer.qtTimer_.setSingleShot(timer.singleShot_);
    // A single shot 5 ms overdue has -5 left and starts with 0. A repeating timer gets its full
    // interval, since QTimer would otherwise repeat at the remainder.
    timer.qtTimer_.start(timer.singleShot_ ? std::max(remainingMs, 0) : timer.intervalMs_);
}

}  // namespace ombrel
