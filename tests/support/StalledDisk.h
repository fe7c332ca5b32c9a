// A disk that stops answering, as a process on it sees it: the process's syncs (fsync, fdatasync) of files in one
// folder wait in the kernel until the test answers for the disk, as they would on a share that is gone or a disk
// pulled out; every other call, and the syncs of files elsewhere, go on. The kernel hands each sync of the process
// to the test (a seccomp filter that notifies a listener), which looks at what it is made on and lets it go on, or
// holds it.
//
// The process is made with fork and exec: between the two, the child calls filterSyncs, which sends the listener
// back through a socket; watch() takes it and watches from a thread of its own.
#pragma once

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ombrel::test {

class StalledDisk {
public:
    explicit StalledDisk(std::string folder) : folder_(std::move(folder) + "/") {
        if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    }
    // Answers the syncs held, and stops watching.
    ~StalledDisk() {
        answer();
        if (watcher_.joinable()) {
            [[maybe_unused]] const ssize_t woken = ::write(wake_[1], "x", 1);
            watcher_.join();
        }
        for (const int fd : {listener_, wake_[0], wake_[1]}) {
            if (fd >= 0) ::close(fd);
        }
    }
    StalledDisk(const StalledDisk&) = delete;
    StalledDisk& operator=(const StalledDisk&) = delete;

    // In the child, between its fork and its exec (async-signal-safe): from now on its syncs are told to the
    // listener, which goes to the parent through `socket`. False when the kernel refuses the filter.
    static bool filterSyncs(int socket) {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fdatasync, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
        const int listener =
            static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
        if (listener < 0) return false;
        DescriptorMessage message;
        cmsghdr* header = CMSG_FIRSTHDR(&message.header);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &listener, sizeof(int));
        const bool sent = ::sendmsg(socket, &message.header, 0) == 1;
        ::close(listener);
        return sent;
    }

    // In the parent: takes the listener the child sent through `socket` and watches. False when none came.
    bool watch(int socket) {
        DescriptorMessage message;
        if (::recvmsg(socket, &message.header, MSG_CMSG_CLOEXEC) != 1 || wake_[0] < 0) return false;
        const cmsghdr* header = CMSG_FIRSTHDR(&message.header);
        if (!header || header->cmsg_type != SCM_RIGHTS) return false;
        std::memcpy(&listener_, CMSG_DATA(header), sizeof(int));
        watcher_ = std::thread([this] { takeSyncs(); });
        return true;
    }

    // How many syncs in the folder wait now.
    int held() const {
        const std::lock_guard lock(mutex_);
        return static_cast<int>(held_.size());
    }

    // The disk answers the syncs held now, which go on; later ones are held again.
    void answerHeld() {
        const std::lock_guard lock(mutex_);
        for (const __u64 id : held_) goOn(id);
        held_.clear();
    }
    // The disk answers for good: the syncs held go on, and every later one too.
    void answer() {
        const std::lock_guard lock(mutex_);
        answered_ = true;
        for (const __u64 id : held_) goOn(id);
        held_.clear();
    }

private:
    // One byte with room for one file descriptor beside it.
    struct DescriptorMessage {
        DescriptorMessage() {
            header.msg_iov = &data;
            header.msg_iovlen = 1;
            header.msg_control = control;
            header.msg_controllen = sizeof control;
        }
        char byte = 'l';
        iovec data{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr header{};
    };

    void takeSyncs() {
        for (;;) {
            pollfd waits[] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (waits[1].revents != 0 || (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return;
            if ((waits[0].revents & POLLIN) == 0) continue;
            seccomp_notif call{};
            if (::ioctl(listener_, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) continue;  // its caller is gone
            const bool inFolder = fileOf(call).rfind(folder_, 0) == 0;
            const std::lock_guard lock(mutex_);
            if (inFolder && !answered_) held_.push_back(call.id);
            else goOn(call.id);
        }
    }

    // The path of the file the call is made on, as its process sees it.
    static std::string fileOf(const seccomp_notif& call) {
        const std::string link = "/proc/" + std::to_string(call.pid) + "/fd/" + std::to_string(call.data.args[0]);
        char target[PATH_MAX];
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
        return length > 0 ? std::string(target, std::size_t(length)) : std::string();
    }

    // The call is made as it would have been without the filter. A caller gone meanwhile needs no answer.
    void goOn(__u64 id) const {
        seccomp_notif_resp response{};
        response.id = id;
        response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ::ioctl(listener_, SECCOMP_IOCTL_NOTIF_SEND, &response);
    }

    const std::string folder_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread watcher_;
    mutable std::mutex mutex_;
    std::vector<__u64> held_;
    bool answered_ = false;
};

}  // namespace ombrel::test
