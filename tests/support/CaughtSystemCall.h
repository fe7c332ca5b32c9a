// A system call of a child process caught at an exact point, for what must hold while another process's write is
// between two of its steps: the call is not made but handed to a handler of the test's (in the child's signal
// handler), which may change files just then, or stop the child there until the test lets it go, and then makes
// the call its own way and answers its result.
#pragma once

#include "tests/support/KilledAtSystemCall.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <functional>
#include <optional>

namespace ombrel::test {

#if defined(__x86_64__)
// The arguments of a caught call, as the registers hold them.
using CallArguments = std::array<long, 6>;
// What the caught call answers: its result, or -errno.
using CaughtCall = std::function<long(const CallArguments&)>;

namespace detail {
inline CaughtCall& caughtCall() {
    static CaughtCall call;
    return call;
}

inline void answerCaughtCall(int, siginfo_t*, void* context) {
    auto* registers = static_cast<ucontext_t*>(context);
    const auto r = [&](int at) { return static_cast<long>(registers->uc_mcontext.gregs[at]); };
    const int saved = errno;
    registers->uc_mcontext.gregs[REG_RAX] =
        caughtCall()({r(REG_RDI), r(REG_RSI), r(REG_RDX), r(REG_R10), r(REG_R8), r(REG_R9)});
    errno = saved;
}
}  // namespace detail

// From now on every call of `number` in this process (with `secondArgument` as its second argument, when given)
// goes to `caught` instead. For a child process; false when the system refuses the filter.
inline bool catchSystemCall(long number, std::optional<unsigned long> secondArgument, CaughtCall caught) {
    detail::caughtCall() = std::move(caught);
    struct sigaction action {};
    action.sa_sigaction = detail::answerCaughtCall;
    action.sa_flags = SA_SIGINFO;
    if (::sigaction(SIGSYS, &action, nullptr) != 0) return false;
    if (!secondArgument) return filterSystemCall(number, SECCOMP_RET_TRAP);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(number), 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(*secondArgument), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A point where a child stops until the test lets it go. Made before the child.
class StopPoint {
public:
    StopPoint() {
        if (::pipe2(reached_, O_CLOEXEC) != 0 || ::pipe2(go_, O_CLOEXEC) != 0) reached_[0] = -1;
    }
    ~StopPoint() {
        for (int fd : {reached_[0], reached_[1], go_[0], go_[1]})
            if (fd >= 0) ::close(fd);
    }
    StopPoint(const StopPoint&) = delete;
    StopPoint& operator=(const StopPoint&) = delete;

    // In the child, first: it keeps only its own ends, so that it goes on once the test is gone.
    void inChild() {
        closeEnd(reached_[0]);
        closeEnd(go_[1]);
    }
    // In the test, once the child is made: it keeps only its own ends.
    void inTest() {
        closeEnd(reached_[1]);
        closeEnd(go_[0]);
    }
    // In the child: tells the test that it is here, and waits until it is let go (at once, once it was).
    void stopHere() const {
        char byte = 'r';
        [[maybe_unused]] const ssize_t told = ::write(reached_[1], &byte, 1);
        while (::read(go_[0], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    // In the test: waits until the child of `pidfd` is here (true), or has ended without getting here (false).
    bool reached(int pidfd) const {
        pollfd waits[] = {{reached_[0], POLLIN, 0}, {pidfd, POLLIN, 0}};
        // The minute only ends a test whose child hangs elsewhere.
        if (::poll(waits, 2, 60'000) <= 0 || !(waits[0].revents & POLLIN)) return false;
        char byte = 0;
        return ::read(reached_[0], &byte, 1) == 1;
    }
    // In the test: lets the child go on, from here and from every later stop.
    void letGo() {
        char byte = 'g';
        [[maybe_unused]] const ssize_t told = ::write(go_[1], &byte, 1);
        closeEnd(go_[1]);
    }

private:
    static void closeEnd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int reached_[2] = {-1, -1};
    int go_[2] = {-1, -1};
};

// `body` running in a child process, once `prepare` has set it up (it exits with 1 when that fails), at the same
// time as the test.
class ChildProcess {
public:
    ChildProcess(const std::function<bool()>& prepare, const std::function<void()>& body) : pid_(::fork()) {
        if (pid_ == 0) {
            if (!prepare()) ::_exit(1);
            body();
            ::_exit(0);
        }
        if (pid_ > 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            (void)wait();
        }
        if (pidfd_ >= 0) ::close(pidfd_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0 && pidfd_ >= 0; }
    int pidfd() const { return pidfd_; }
    // Its wait status once it has ended; one still running a minute on is ended first, and none answered.
    std::optional<int> wait() {
        if (pid_ <= 0) return std::nullopt;
        pollfd ended{pidfd_, POLLIN, 0};
        const bool hung = pidfd_ >= 0 && ::poll(&ended, 1, 60'000) == 0;
        if (hung) ::kill(pid_, SIGKILL);
        int status = 0;
        const bool waited = ::waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        if (hung || !waited) return std::nullopt;
        return status;
    }

private:
    pid_t pid_;
    int pidfd_ = -1;
};
#endif

}  // namespace ombrel::test
