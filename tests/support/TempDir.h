// Temporary folders and a private HOME for tests; nothing a test does touches the user's own files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrel::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string operator/(std::string_view relative) const;
    // Writes a file below the folder, creating its parent folders.
    std::string write(std::string_view relative, std::string_view content) const;

private:
    std::string path_;
};

// Points HOME at a fresh temporary folder for the lifetime of the object and clears XDG_DATA_HOME.
class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    const std::string& path() const { return dir_.path(); }
    std::string dataRoot() const { return dir_.path() + "/.local/share"; }

private:
    TempDir dir_;
    std::string oldHome_;
    bool hadHome_ = false;
};

// Sets (or, with none, removes) one environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

std::string readAll(const std::string& path);
// Runs a shell command, returning its standard output; `status` receives the exit status.
std::string runCommand(const std::string& command, int* status = nullptr);
std::string shellQuote(std::string_view s);

}  // namespace ombrel::test
