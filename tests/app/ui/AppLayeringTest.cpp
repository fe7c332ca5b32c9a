// The app's layers, bottom up: platform, workspace, ui, the subsystems, shell. No source includes a header of a
// layer above its own, so that every subsystem can be a library that links ui and never the shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// The folders under app/ each folder's sources may not include from; a subsystem folder (any other) may not
// include the shell.
const std::map<std::string, std::set<std::string>> kForbidden = {
    {"platform", {"workspace", "ui", "shell"}},
    {"workspace", {"ui", "shell"}},
    {"ui", {"shell"}},
};

TEST(AppLayering, NoSourceIncludesALayerAboveItsOwn) {
    const fs::path app = fs::path(OMBREL_SOURCE_DIR) / "app";
    const std::regex appInclude(R"(^\s*#\s*include\s*"app/([A-Za-z0-9_]+)/)");
    int scanned = 0;
    for (const auto& folder : fs::directory_iterator(app)) {
        if (!folder.is_directory()) continue;
        const std::string layer = folder.path().filename().string();
        if (layer == "shell" || layer == "resources") continue;
        const auto found = kForbidden.find(layer);
        const std::set<std::string> forbidden = found != kForbidden.end() ? found->second : std::set<std::string>{"shell"};
        for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
            ++scanned;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::smatch match;
                if (std::regex_search(line, match, appInclude)) {
                    EXPECT_FALSE(forbidden.count(match[1].str()))
                        << entry.path().string() << ":" << number << ": " << line;
                }
            }
        }
    }
    EXPECT_GT(scanned, 0);
}

}  // namespace
