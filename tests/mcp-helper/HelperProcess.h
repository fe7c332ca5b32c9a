// ParvaneMCP run as a real child process over pipes, and the fixture vaults the checks run against.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/TempDir.h"

namespace ombrel::test {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

class HelperProcess {
public:
    // Starts ParvaneMCP with `arguments` (after the program path) in `workingDirectory` (the current one when
    // empty). HOME is inherited.
    explicit HelperProcess(const std::vector<std::string>& arguments, const std::string& workingDirectory = {});
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    void send(const std::string& line);  // appends the line feed
    void closeInput();
    // Closes our end of its standard output, as a host that went away would.
    void closeOutput();
    // The next line on standard output; none when the deadline passes or output ends first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = 10s);
    // Sends a request and returns its parsed response line.
    Json request(const Json& message);
    // Waits for the exit and returns the exit status (-signal for a signal); none on time-out.
    std::optional<int> waitExit(std::chrono::milliseconds timeout = 10s);
    void signal(int sig);

    // Everything the process wrote, read until it closed its end (call after the exit).
    std::string remainingOutput();
    std::string errorOutput();

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int input_ = -1, output_ = -1, error_ = -1;
    std::string outputBuffer_;
    std::optional<int> status_;
};

struct Outcome {
    int status;
    std::string out;
    std::string err;
};
// Starts ParvaneMCP with `arguments` and completes the initialize handshake.
std::unique_ptr<HelperProcess> startSession(const std::vector<std::string>& arguments);

// Runs ParvaneMCP to its end with an empty standard input.
Outcome runHelper(const std::vector<std::string>& arguments, const std::string& workingDirectory = {});

// The fixture: a private HOME, vaults V1 (3 notes), V2 (1 note), V3 (25 notes) indexed by the indexing pass
// into the index folder of bundle id "com.test.parvane", and a vault list naming V1.
struct HelperFixture {
    static constexpr const char* kBundleId = "com.test.parvane";

    HelperFixture();
    std::string v1() const { return root / "V1"; }
    std::string v2() const { return root / "V2"; }
    std::string v3() const { return root / "V3"; }
    std::string dataFolder() const;  // DATA_ROOT/<bundle id>
    void writeVaultList(const std::string& json) const;
    // Starts a server session and completes the initialize handshake.
    std::unique_ptr<HelperProcess> startSession(const std::vector<std::string>& extraArguments = {}) const;

    ScopedHome home;
    TempDir root;
};

void indexVault(const std::string& vaultRoot, const std::string& indexDirectory);

}  // namespace ombrel::test
