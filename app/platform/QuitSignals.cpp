#include "app/platform/QuitSignals.h"

#include "core/sys/DiagnosticLog.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace ombrel {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Made once and never closed: a handler may run at any moment until the process ends.
int pipeEnds[2] = {-1, -1};

// The object the first signal goes to; none once it is gone.
std::mutex receiverLock;
QuitSignals* receiver = nullptr;

void writeSignal(int signal) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe holds enough unread signals already.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

// Ends the process as the signal's own action would, once the log holds why.
[[noreturn]] void endAtOnce(int signal) {
    const char* name = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : signal == SIGHUP ? "SIGHUP" : "?";
    DiagnosticLog::log(std::string("A second signal (") + name + ") while quitting: ending at once");
    DiagnosticLog::waitForPendingWrites();
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);  // delivered to this thread before it returns
    ::_exit(128 + signal);
}

// Runs for the rest of the process: the signals read from the pipe, in the order they came.
void readSignals() {
    bool first = true;
    for (;;) {
        unsigned char byte = 0;
        const ssize_t length = ::read(pipeEnds[0], &byte, 1);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) return;
        const int signal = byte;
        if (!first) endAtOnce(signal);
        first = false;
        const std::lock_guard lock(receiverLock);
        if (receiver) {
            QuitSignals* target = receiver;
            QMetaObject::invokeMethod(
                target, [target, signal] { emit target->received(signal); }, Qt::QueuedConnection);
        }
    }
}

bool installHandlers() {
    if (pipeEnds[0] >= 0) return true;
    // The reading end waits; the writing end never does, as a handler must not.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0 || ::fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK) != 0) {
        pipeEnds[0] = pipeEnds[1] = -1;
        return false;
    }
    // The signals go to the other threads, not to the reader, which must not be interrupted by them.
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    for (const int signal : kSignals) sigaddset(&quitSignals, signal);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &quitSignals, &previous);
    std::thread(readSignals).detach();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    struct sigaction action {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    // Calls the signal interrupts go on, as they would without a handler.
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
    return true;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    // Without a pipe the signals keep their default action: the app ends as it did.
    if (!installHandlers()) return;
    const std::lock_guard lock(receiverLock);
    receiver = this;
}

QuitSignals::~QuitSignals() {
    const std::lock_guard lock(receiverLock);
    if (receiver == this) receiver = nullptr;
}

}  // namespace ombrel
