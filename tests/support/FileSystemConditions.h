// What a test of writing files needs beyond files and folders: a small file system that fills up or turns
// read-only, and a user other than the one running the test. Both take root, as the tests and CI run; where this
// machine refuses them, a test skips that case and says why.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::test {

// A tmpfs of a few blocks mounted on a fresh folder, unmounted and removed again at the end.
class SmallFileSystem {
public:
    explicit SmallFileSystem(std::size_t bytes = 64 * 1024);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    // False when mounting is not allowed here; whyNot() then says what the system answered.
    bool mounted() const { return mounted_; }
    const std::string& whyNot() const { return whyNot_; }
    const std::string& path() const { return path_; }
    std::string operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }

    // Takes every free block with a file of its own, so that the next write finds no space left.
    void fill() const;
    // Mounts it again read-only: its files stay, and nothing can be written there. False when refused.
    bool makeReadOnly() const;

private:
    std::string path_;
    bool mounted_ = false;
    std::string whyNot_;
};

// A small file system of its own mounted at `folder`, as a disk is mounted at a vault's folder: unmounted, the bare
// folder below is left (as an unmount leaves the mount point), and mounted again it is the same file system, as the
// disk coming back. Unmounted at the end.
class MountedDisk {
public:
    explicit MountedDisk(std::string folder);
    ~MountedDisk();
    MountedDisk(const MountedDisk&) = delete;
    MountedDisk& operator=(const MountedDisk&) = delete;

    // False when mounting is not allowed here; whyNot() then says what the system answered.
    bool mounted() const { return mounted_; }
    const std::string& whyNot() const { return whyNot_; }
    bool unmount();
    bool mountAgain();

private:
    SmallFileSystem disk_;
    std::string folder_;
    bool mounted_ = false;
    std::string whyNot_;
};

// Runs `body` in a child process that has become the user nobody (with its group and, when given, `alsoInGroup`,
// and no others) and answers its exit status; none when this process cannot become another user (it does not
// run as root).
std::optional<int> runAsNobody(const std::function<int()>& body, std::optional<unsigned> alsoInGroup = std::nullopt);

}  // namespace ombrel::test
