// Layering rules of the core, checked over the sources: the core library and ParvaneMCP build without Qt; code
// outside the core reaches an index only through its front (VaultIndex and the stores its blocks hand out),
// never through the connection pool or a statement-level function that takes a connection; and the core's
// tests mirror its folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kSource = OMBREL_SOURCE_DIR;

bool isSourceFile(const fs::path& p) {
    const auto ext = p.extension().string();
    return ext == ".h" || ext == ".cpp" || ext == ".hpp";
}

std::string readText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every source file below the given folders of the repository.
std::vector<fs::path> sourcesBelow(std::initializer_list<const char*> folders) {
    std::vector<fs::path> out;
    for (const char* dir : folders) {
        const fs::path root = kSource / dir;
        if (!fs::exists(root)) continue;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file() && isSourceFile(e.path())) out.push_back(e.path());
    }
    return out;
}

// Fails for every line of the files that one of the patterns finds; returns how many files were read.
int expectNoLineMatches(const std::vector<fs::path>& files, const std::vector<std::regex>& patterns) {
    for (const auto& file : files) {
        std::ifstream in(file);
        std::string line;
        for (int n = 1; std::getline(in, line); ++n)
            for (const auto& pattern : patterns)
                EXPECT_FALSE(std::regex_search(line, pattern)) << file << ":" << n << ": " << line;
    }
    return static_cast<int>(files.size());
}

bool isBelow(const fs::path& p, const fs::path& folder) {
    const auto relative = p.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

TEST(Layering, CoreAndHelperIncludeNoQtHeader) {
    const std::regex qtInclude(R"(^\s*#\s*include\s*[<"](Q[A-Za-z]+|Qt[A-Za-z]*/[^>"]*)[>"])");
    EXPECT_GT(expectNoLineMatches(sourcesBelow({"core", "mcp-helper"}), {qtInclude}), 0);
}

// The names of the static functions that core's headers declare with a connection as first parameter.
std::set<std::string> connectionLevelFunctions() {
    const std::regex declaration(R"(\bstatic\s[^;{()]*?\b(\w+)\s*\(\s*(?:ombrel::)?(?:db::)?Connection\s*&)");
    std::set<std::string> names;
    for (const auto& header : sourcesBelow({"core"})) {
        if (header.extension() != ".h") continue;
        const std::string text = readText(header);
        for (std::sregex_iterator m(text.begin(), text.end(), declaration), end; m != end; ++m)
            names.insert((*m)[1].str());
    }
    return names;
}

TEST(Layering, NothingOutsideTheCoreUsesThePoolOrConnectionLevelFunctions) {
    const auto functions = connectionLevelFunctions();
    // The rule bites only if the scan finds what it looks for: the migrator's own is one.
    ASSERT_TRUE(functions.contains("appliedMigrations"));
    std::string alternatives;
    for (const auto& name : functions) alternatives += (alternatives.empty() ? "" : "|") + name;
    const std::regex call(R"(::\s*()" + alternatives + R"()\s*\()");
    const std::regex pool(R"(\bdbPool\b)");
    // The core's own tests test its layers from below and are left out.
    auto files = sourcesBelow({"app", "mcp-helper", "tools", "bench", "tests"});
    std::erase_if(files, [](const fs::path& file) { return isBelow(file, kSource / "tests" / "core"); });
    EXPECT_GT(expectNoLineMatches(files, {pool, call}), 0);
}

TEST(Layering, TheCoresTestsMirrorItsFolders) {
    const auto folders = [](const fs::path& root) {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(root))
            if (e.is_directory()) names.insert(e.path().filename().string());
        return names;
    };
    EXPECT_EQ(folders(kSource / "tests" / "core"), folders(kSource / "core"));
}

}  // namespace
