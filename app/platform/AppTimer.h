// The app's own delays (debounces, throttles, checks made a moment later) and the monotonic time they measure
// from. They run on Qt's timers; a test installs a clock of its own and moves time itself, so that "nothing
// before the second is up" is checked at the second rather than after a guess at how slow the machine is.
//
// An AppTimer behaves as a QTimer used the same way: start() while running starts it again from now, a
// single-shot one is inactive once it has fired, and it is fired on its own thread.
#pragma once

#include <QObject>
#include <QTimer>

namespace ombrel {

class AppTimerClock;

class AppTimer final : public QObject {
    Q_OBJECT
public:
    explicit AppTimer(QObject* parent = nullptr);
    ~AppTimer() override;

    void setInterval(int ms) { intervalMs_ = ms; }
    int interval() const { return intervalMs_; }
    void setSingleShot(bool singleShot) { singleShot_ = singleShot; }
    bool isSingleShot() const { return singleShot_; }
    bool isActive() const;

    void start();
    void start(int ms);
    void stop();

    // Milliseconds since an arbitrary start: the installed clock's time, else the steady clock's.
    static qint64 nowMs();

signals:
    void timeout();

private:
    friend class AppTimerClock;
    void fire();

    int intervalMs_ = 0;
    bool singleShot_ = false;
    QTimer qtTimer_;
    AppTimerClock* clock_ = nullptr;  // the clock this timer is armed on, when not on Qt's
};

// Time for every AppTimer started while it is installed. Tests only: the app runs on Qt's timers.
class AppTimerClock {
public:
    virtual ~AppTimerClock();

    // Installs `clock` (none: Qt's timers again). Timers armed on the clock being replaced must have been handed
    // back with resumeOnQtTimer() first.
    static void install(AppTimerClock* clock);
    static AppTimerClock* installed();

    virtual qint64 nowMs() const = 0;
    // `timer` fires `ms` from now; an earlier arming of the same timer is replaced.
    virtual void arm(AppTimer& timer, int ms) = 0;
    virtual void disarm(AppTimer& timer) = 0;

protected:
    // What the timer does when its time has come.
    static void fire(AppTimer& timer) { timer.fire(); }
    // Carries an armed timer over to Qt's timers with the time it has left.
    static void resumeOnQtTimer(AppTimer& timer, int remainingMs);
};

}  // namespace ombrel
