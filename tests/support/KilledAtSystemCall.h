// A crash at an exact point of a write: `body` runs in a child process that the kernel ends, as a kill would, the
// moment it makes the system call `number` (the call is not made). For what a program must survive between two
// of its calls, say between rewriting a file and cutting it to length. The filter itself also serves a child that
// catches a call to see what it was made on.
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The child's wait status: ended by SIGSYS when it reached the call, exited with 0 when `body` returned first
// (1 when the filter could not be set); none when no child could be made.
inline std::optional<int> runKilledAtSystemCall(long number, const std::function<void()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        if (!filterSystemCall(number, SECCOMP_RET_KILL_PROCESS)) ::_exit(1);
        body();
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return std::nullopt;
    return status;
}

}  // namespace ombrel::test
