// The diagnostic log of both programs: every entry goes to the system log and, as one timestamped line, to a
// plain text file in DATA_ROOT/Parvane. File work runs on one serial background thread, so callers never wait
// for disk I/O and lines land in the order they were logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

namespace test {
struct DiagnosticLogPeer;
}

class DiagnosticLog {
public:
    DiagnosticLog() = delete;

    static constexpr const char* kAppLogFileName = "diagnostic.log";
    // ParvaneMCP keeps its own file, so the app's trim never races the helper's appends.
    static constexpr const char* kHelperLogFileName = "diagnostic-mcp.log";

    // Chooses the file name; call once, before the first log line. The app's name is the default.
    static void useLogFileName(std::string name);

    // Logs `message` from any thread; never fails and never blocks on the file.
    static void log(std::string_view message);

    // Queues the start-up trim of the log file: over 1,000,000 bytes it keeps the last 500,000 characters
    // from the first line start on. App only.
    static void trimIfNeeded();

    // The export text: a header describing the system, then the file's text or "No log entries available.".
    // Waits for the appends queued before it. App only.
    static std::string exportText();

    // The machine's model name (DMI product name, else the processor architecture); never empty.
    static std::string hardwareModel();

    // The log file's path, computed (and its folder created) once per process; none without a home folder.
    static const std::optional<std::string>& logFilePath();

    // The line written for `message` at `unixSeconds`: "[yyyy-MM-dd HH:mm:ss.SSS] [lifecycle] message\n".
    static std::string formatLine(std::string_view message, double unixSeconds);
    static std::string formatTimestamp(double unixSeconds);

    // Waits until every file operation queued so far has finished.
    static void waitForPendingWrites();

private:
    // Tests reach the queued operations and the export's facts through this peer.
    friend struct test::DiagnosticLogPeer;

    // Facts shown in the export header; `exportText` reads the real ones.
    struct SystemFacts {
        std::optional<std::string> shortVersion;
        std::optional<std::string> buildVersion;
        int osMajor = 0, osMinor = 0, osPatch = 0;
        std::string hardwareModel;
        std::uint64_t physicalMemoryBytes = 0;
        double uptimeSeconds = 0;
    };
    static SystemFacts currentSystemFacts();
    static std::string exportText(const SystemFacts& facts);

    // The queued operations themselves, run only on the log thread.
    static void append(std::string_view bytes, const std::string& path);
    static void trimFile(const std::string& path);
};

}  // namespace ombrel
