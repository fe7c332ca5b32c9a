// The core library and ParvaneMCP build without Qt: no source there may include a Qt header.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace fs = std::filesystem;

TEST(Layering, CoreAndHelperIncludeNoQtHeader) {
    const std::regex qtInclude(R"(^\s*#\s*include\s*[<"](Q[A-Za-z]+|Qt[A-Za-z]*/[^>"]*)[>"])");
    int scanned = 0;
    for (const char* dir : {"core", "mcp-helper"}) {
        fs::path root = fs::path(OMBREL_SOURCE_DIR) / dir;
        if (!fs::exists(root)) continue;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            if (!e.is_regular_file()) continue;
            auto ext = e.path().extension().string();
            if (ext != ".h" && ext != ".cpp" && ext != ".hpp") continue;
            ++scanned;
            std::ifstream in(e.path());
            std::string line;
            int n = 0;
            while (std::getline(in, line)) {
                ++n;
                EXPECT_FALSE(std::regex_search(line, qtInclude)) << e.path() << ":" << n << ": " << line;
            }
        }
    }
    EXPECT_GT(scanned, 0);
}
