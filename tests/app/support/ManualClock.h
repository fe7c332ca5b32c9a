// A clock the test moves by hand: every AppTimer started while it is installed and Qt's animations run on it.
// A debounce is checked a millisecond before its time and at its time, an animation is seen at its end, and
// neither depends on how busy the machine is.
//
// Make it before the objects whose timers it should drive (a fixture member declared before them) and let it go
// after them; timers still armed when it goes carry on on Qt's timers with the time they had left.
#pragma once

#include "app/platform/AppTimer.h"

#include <QAnimationDriver>
#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ombrel::test {

class ManualClock final : public AppTimerClock {
public:
    ManualClock() : animations_(std::make_unique<AnimationDriver>(*this)) {
        AppTimerClock::install(this);
        animations_->install();
    }
    ~ManualClock() override {
        animations_->uninstall();
        AppTimerClock::install(nullptr);
        for (const Armed& armed : std::exchange(armed_, {})) resumeOnQtTimer(*armed.timer, int(armed.due - now_));
    }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    qint64 nowMs() const override { return now_; }

    // Moves time on by `ms`. Every timer that comes due on the way fires at its time, earliest first (those due
    // together in the order they were started), with the events posted so far delivered before it, as an event
    // loop would; animations move with the time. Returns how many timers fired.
    int advance(int ms) {
        const qint64 until = now_ + ms;
        int fired = 0;
        for (;;) {
            QCoreApplication::sendPostedEvents();
            const auto next = std::min_element(armed_.begin(), armed_.end(), [](const Armed& a, const Armed& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (next == armed_.end() || next->due > until) break;
            AppTimer* timer = next->timer;
            now_ = next->due;
            armed_.erase(next);
            animations_->tick();
            fire(*timer);
            ++fired;
        }
        now_ = until;
        animations_->tick();
        QCoreApplication::sendPostedEvents();
        return fired;
    }

    // How long until the next armed timer is due; none when no timer is armed.
    std::optional<qint64> nextDueInMs() const {
        if (armed_.empty()) return std::nullopt;
        qint64 due = armed_.front().due;
        for (const Armed& armed : armed_) due = std::min(due, armed.due);
        return due - now_;
    }
    std::size_t armedCount() const { return armed_.size(); }

private:
    struct Armed {
        AppTimer* timer;
        qint64 due;
        quint64 order;
    };

    // Qt's animations read their time from the installed driver while one runs; this one's is the clock's.
    class AnimationDriver final : public QAnimationDriver {
    public:
        explicit AnimationDriver(const ManualClock& clock) : clock_(clock) {}
        qint64 elapsed() const override { return isRunning() ? clock_.nowMs() - startedAt_ : 0; }
        void tick() {
            if (isRunning()) advance();
        }

    protected:
        void start() override {
            startedAt_ = clock_.nowMs();
            QAnimationDriver::start();
        }

    private:
        const ManualClock& clock_;
        qint64 startedAt_ = 0;
    };

    void arm(AppTimer& timer, int ms) override {
        disarm(timer);
        armed_.push_back(Armed{&timer, now_ + std::max(ms, 0), nextOrder_++});
    }
    void disarm(AppTimer& timer) override {
        std::erase_if(armed_, [&](const Armed& armed) { return armed.timer == &timer; });
    }

    // Far from zero, so that no code takes the clock's start for "never".
    qint64 now_ = 1'000'000;
    quint64 nextOrder_ = 0;
    std::vector<Armed> armed_;
    std::unique_ptr<AnimationDriver> animations_;
};

}  // namespace ombrel::test
