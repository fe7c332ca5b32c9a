// The lane the autosaves are written on, held by a test: an autosave that comes due waits there, so that what the
// window does while a save is being written is seen without guessing at timings.
#pragma once

#include "app/platform/BackgroundWork.h"
#include "app/workspace/DocumentTabs.h"
#include "tests/app/support/HeldStep.h"

#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

namespace ombrel::test {

class HeldSaveLane {
public:
    explicit HeldSaveLane(BackgroundWork& background) {
        background.lane(DocumentTabs::kSaveLane).run([this] { step.hold(); });
    }
    HeldStep step;
};

// Releases `step` from a thread of its own once the window's thread sleeps: waiting, inside what the test asked of
// it, for the work the step holds.
class ReleaseWhenWaitedFor {
public:
    explicit ReleaseWhenWaitedFor(HeldStep& step)
        : waiting_(::gettid()), thread_([this, &step] {
              while (!asleep(waiting_)) std::this_thread::yield();
              step.release();
          }) {}
    ~ReleaseWhenWaitedFor() { thread_.join(); }

private:
    static bool asleep(pid_t thread) {
        std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
        const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t name = line.rfind(')');  // the state follows the command's name
        return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
    }

    const pid_t waiting_;
    std::thread thread_;
};

}  // namespace ombrel::test
