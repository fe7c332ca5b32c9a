#include "tests/mcp-helper/HelperProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/index/VaultIndex.h"
#include "core/sys/DataPaths.h"

namespace ombrel::test {

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

std::string drain(int fd) {
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

}  // namespace

HelperProcess::HelperProcess(const std::vector<std::string>& arguments, const std::string& workingDirectory) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    std::vector<std::string> argv = {PARVANE_MCP_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) ::_exit(127);
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    input_ = in[1];
    output_ = out[0];
    error_ = err[0];
}

HelperProcess::~HelperProcess() {
    closeInput();
    if (!status_) {
        ::kill(pid_, SIGKILL);
        waitExit(10s);
    }
    closeOutput();
    ::close(error_);
}

void HelperProcess::send(const std::string& line) {
    std::string data = line + "\n";
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(input_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("write to ParvaneMCP failed");
        done += static_cast<std::size_t>(n);
    }
}

void HelperProcess::closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

void HelperProcess::closeOutput() {
    if (output_ >= 0) ::close(output_);
    output_ = -1;
}

std::optional<std::string> HelperProcess::readLine(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        if (auto nl = outputBuffer_.find('\n'); nl != std::string::npos) {
            std::string line = outputBuffer_.substr(0, nl);
            outputBuffer_.erase(0, nl + 1);
            return line;
        }
        pollfd p{output_, POLLIN, 0};
        int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buf[65536];
        ssize_t n = ::read(output_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        outputBuffer_.append(buf, static_cast<std::size_t>(n));
    }
}

Json HelperProcess::request(const Json& message) {
    send(message.dump());
    auto line = readLine(60s);
    if (!line) throw std::runtime_error("no response to " + message.dump());
    return Json::parse(*line);
}

std::optional<int> HelperProcess::waitExit(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    auto deadline = Clock::now() + timeout;
    for (;;) {
        int st = 0;
        pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
            return status_;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        // Polling with a deadline: a child's exit has no descriptor to wait on here.
        std::this_thread::sleep_for(5ms);
    }
}

void HelperProcess::signal(int sig) { ::kill(pid_, sig); }

std::string HelperProcess::remainingOutput() {
    return std::exchange(outputBuffer_, {}) + (output_ >= 0 ? drain(output_) : std::string());
}

std::string HelperProcess::errorOutput() { return drain(error_); }

Outcome runHelper(const std::vector<std::string>& arguments, const std::string& workingDirectory) {
    HelperProcess process(arguments, workingDirectory);
    process.closeInput();
    auto status = process.waitExit(60s);
    if (!status) throw std::runtime_error("ParvaneMCP did not exit");
    return {*status, process.remainingOutput(), process.errorOutput()};
}

void indexVault(const std::string& vaultRoot, const std::string& indexDirectory) {
    VaultIndex(vaultRoot, indexDirectory).indexAllFiles(false);
}

HelperFixture::HelperFixture() {
    root.write("V1/Projects/Plan.md", "# Plan\nShip the thorium report.\n#work\n");
    root.write("V1/Journal.md", "Met Ana about the plan today.\nSee [[Plan]] for details.\n#work #journal\n");
    root.write("V1/Caf\xC3\xA9 notes/a b#c.md", "Hello world\n");
    root.write("V2/Work.md", "#work\nTodo list\n");
    for (int i = 1; i <= 25; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "V3/n%02d.md", i);
        root.write(name, "zebra crossing\n");
    }
    std::string indexes = dataFolder() + "/indexes";
    for (const auto& vault : {v1(), v2(), v3()}) indexVault(vault, indexes);
    writeVaultList(Json{{"vaults", {v1()}}}.dump());
}

std::string HelperFixture::dataFolder() const { return sys::dataRoot() + "/" + kBundleId; }

void HelperFixture::writeVaultList(const std::string& json) const {
    std::filesystem::create_directories(dataFolder());
    std::ofstream(dataFolder() + "/vaults.json", std::ios::binary) << json;
}

std::unique_ptr<HelperProcess> startSession(const std::vector<std::string>& arguments) {
    auto process = std::make_unique<HelperProcess>(arguments);
    process->request({{"jsonrpc", "2.0"},
                      {"id", 0},
                      {"method", "initialize"},
                      {"params",
                       {{"protocolVersion", "2025-06-18"},
                        {"capabilities", Json::object()},
                        {"clientInfo", {{"name", "t"}, {"version", "0"}}}}}});
    process->send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    return process;
}

std::unique_ptr<HelperProcess> HelperFixture::startSession(const std::vector<std::string>& extraArguments) const {
    std::vector<std::string> arguments = {"--bundle-id", kBundleId};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    return test::startSession(arguments);
}

}  // namespace ombrel::test
