// ParvaneMCP (or another program) run as an MCP host runs it: a child process with its standard input and
// output on pipes.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ombrel::bench {

class McpChild {
public:
    // Starts `program` with `args`; standard error goes to /dev/null. Ends the benchmark when it cannot.
    McpChild(const std::string& program, const std::vector<std::string>& args);
    void send(const nlohmann::json& message);
    // The next line of its output; ends the benchmark when the output ends first.
    std::string readLine();
    // Sends the request and returns its answer line.
    std::string request(const nlohmann::json& message);
    // The initialize handshake: the request, its answer, the initialized notification.
    void initialize();
    // The child's peak resident memory so far, in bytes. Read from /proc, not from wait4: at exec the kernel
    // folds the forking parent's peak (a benchmark with its file lists) into the child's ru_maxrss.
    long peakMemory() const;
    // Closes its input and waits for it to exit.
    void finish();

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string buffer_;
};

}  // namespace ombrel::bench
