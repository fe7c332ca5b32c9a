// Waiting for "nothing happened" without guessing at the machine's speed: an event posted now is delivered after
// every event posted before it, and a timer started now fires after every timer of this thread due no later, so
// once such a marker has run, whatever came before it has run too.
#pragma once

#include <QAbstractAnimation>
#include <QObject>
#include <QTest>
#include <QTimer>

#include <initializer_list>

namespace ombrel::test {

// Returns once every event posted to this thread before the call has been delivered (false after `timeoutMs`).
inline bool waitForEventsPostedSoFar(int timeoutMs = 10000) {
    QObject marker;
    bool reached = false;
    QMetaObject::invokeMethod(&marker, [&reached] { reached = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&reached] { return reached; }, timeoutMs);
}

// Returns once every timer of this thread started before the call, or by the events posted before it, and due
// within `ms` has fired (false after `timeoutMs`): Qt fires timers due at the same time in the order they were
// started.
inline bool waitForTimersDueWithin(int ms, int timeoutMs = 10000) {
    if (!waitForEventsPostedSoFar(timeoutMs)) return false;  // timers those events start come first as well
    QObject marker;
    bool reached = false;
    QTimer::singleShot(ms, Qt::PreciseTimer, &marker, [&reached] { reached = true; });
    return QTest::qWaitFor([&reached] { return reached; }, timeoutMs);
}

// Returns once no animation among `roots`' descendants runs, after the events posted so far (which may start one).
inline bool waitForAnimationsToEnd(std::initializer_list<const QObject*> roots, int timeoutMs = 10000) {
    if (!waitForEventsPostedSoFar(timeoutMs)) return false;
    return QTest::qWaitFor(
        [&roots] {
            for (const QObject* root : roots)
                for (const QAbstractAnimation* animation : root->findChildren<QAbstractAnimation*>())
                    if (animation->state() == QAbstractAnimation::Running) return false;
            return true;
        },
        timeoutMs);
}

}  // namespace ombrel::test
