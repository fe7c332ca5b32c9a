// A crash at an exact point of a write: `body` runs in a child process that the kernel ends, as a kill would, the
// moment it makes the system call `number` (the call is not made). For what a program must survive between two
// of its calls, say between rewriting a file and cutting it to length. The filter itself also serves a child that
// catches a call to see what it was made on.
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <functional>
#include <optional>

namespace ombrel::test {

// Makes the kernel answer every later call of the system call `number` in this process with `action`
// (SECCOMP_RET_KILL_PROCESS, SECCOMP_RET_TRAP, ...); false when it refuses the filter.
inline bool filterSystemCall(long number, __u32 action) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(number), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, action),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

namespace detail {
// `body` run in a child process once `prepare` has set it up; the child's wait status (exited with 1 when
// `prepare` failed), or none when no child could be made.
// A child forked from a process with other threads can be left waiting for good on a lock one of them held at the
// fork (the sanitizers' allocator takes none across a fork): one that has not ended a minute on is ended and the
// body run again in a new child. Its first allocation comes before any file is touched.
inline std::optional<int> runInChild(const std::function<bool()>& prepare, const std::function<void()>& body) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const pid_t child = ::fork();
        if (child < 0) return std::nullopt;
        if (child == 0) {
            if (!prepare()) ::_exit(1);
            body();
            ::_exit(0);
        }
        const int ends = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
        pollfd ended{ends, POLLIN, 0};
        const bool hung = ends >= 0 && ::poll(&ended, 1, 60'000) == 0;
        if (ends >= 0) ::close(ends);
        if (hung) ::kill(child, SIGKILL);
        int status = 0;
        if (::waitpid(child, &status, 0) != child) return std::nullopt;
        if (!hung) return status;
    }
    return std::nullopt;
}
}  // namespace detail

// The child's wait status: ended by SIGSYS when it reached the call, exited with 0 when `body` returned first
// (1 when the filter could not be set); none when no child could be made.
inline std::optional<int> runKilledAtSystemCall(long number, const std::function<void()>& body) {
    return detail::runInChild([&] { return filterSystemCall(number, SECCOMP_RET_KILL_PROCESS); }, body);
}

#if defined(__x86_64__)
namespace detail {
inline int writesLetThrough = 0;
inline std::size_t bytesOfTheLastWrite = 0;

// Stands in for pwrite64: the calls let through are made as pwritev, which writes the same; the next one
// writes only the start of its data, and the process is killed before the call returns.
inline void writeOrDie(int, siginfo_t*, void* context) {
    auto* registers = static_cast<ucontext_t*>(context);
    const auto argument = [&](int r) { return registers->uc_mcontext.gregs[r]; };
    iovec data{reinterpret_cast<void*>(argument(REG_RSI)), static_cast<std::size_t>(argument(REG_RDX))};
    if (writesLetThrough-- == 0) data.iov_len = std::min(data.iov_len, bytesOfTheLastWrite);
    const ssize_t written = ::pwritev(static_cast<int>(argument(REG_RDI)), &data, 1, argument(REG_R10));
    if (writesLetThrough < 0) ::syscall(SYS_kill, ::getpid(), SIGKILL);
    registers->uc_mcontext.gregs[REG_RAX] = written < 0 ? -errno : written;
}
}  // namespace detail

// A kill part-way through a write, as a kill -9 while the system copies a large write leaves the file: `body`
// runs in a child process whose first `letThrough` calls of pwrite64 are made whole; the next one writes only
// its first `bytesWritten` bytes before the child is killed (SIGKILL). The child's wait status, as above.
inline std::optional<int> runKilledPartWayThroughWrite(int letThrough, std::size_t bytesWritten,
                                                       const std::function<void()>& body) {
    const auto trapWrites = [&] {
        detail::writesLetThrough = letThrough;
        detail::bytesOfTheLastWrite = bytesWritten;
        struct sigaction action {};
        action.sa_sigaction = detail::writeOrDie;
        action.sa_flags = SA_SIGINFO;
        return ::sigaction(SIGSYS, &action, nullptr) == 0 && filterSystemCall(SYS_pwrite64, SECCOMP_RET_TRAP);
    };
    return detail::runInChild(trapWrites, body);
}
#endif

}  // namespace ombrel::test
