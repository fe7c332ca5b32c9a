// Layering rules, checked over the sources and over the build as CMake describes it (target-graph.txt,
// written at configure time): the core library and ParvaneMCP build without Qt; code outside the core reaches
// an index only through its front (VaultIndex and the stores its blocks hand out), never through the
// connection pool or a statement-level function that takes a connection; the core's tests mirror its folders;
// each layer is one static library whose link lines follow the app's order (platform, workspace, ui, the
// subsystems, shell) and whose headers only its users can include; the CMake files use only target commands;
// no global accessors outside core and app/platform; stand-ins and fakes only under tests/; core and Qt types
// meet in one app file; and a subsystem's test programs link only what they test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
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

// Today's breaches of the rules below that the rework of the app's wiring removes. The list only shrinks: an
// entry that no longer offends fails its test too, so that it is taken out when its offence is mended.
const std::set<std::pair<std::string, std::string>> kKnownOffenders = {
    // Subsystem test programs that link more than their subsystem: they drive the editor and the preview
    // inside the shell's document area and the running app, which the editor and the preview cannot link.
    {"test program", "app_editor_tests"},
    {"test program", "app_preview_view_tests"},
    // It pictures the workspace's message boxes in the app's theme, which is ui's.
    {"test program", "app_workspace_tests"},
};

std::string relativeName(const fs::path& file) {
    return file.lexically_relative(kSource).generic_string();
}

// Compares what a rule found with the rule's known offenders: a new offence fails, and so does a listed one
// that is gone.
void expectOnlyKnownOffenders(const std::string& rule, const std::map<std::string, std::string>& found) {
    for (const auto& [offender, why] : found)
        EXPECT_TRUE(kKnownOffenders.contains({rule, offender})) << rule << ": " << offender << ": " << why;
    for (const auto& [listedRule, offender] : kKnownOffenders)
        if (listedRule == rule)
            EXPECT_TRUE(found.contains(offender))
                << rule << ": " << offender << " no longer offends; take it off kKnownOffenders";
}

struct Target {
    std::string type;    // STATIC_LIBRARY, OBJECT_LIBRARY, EXECUTABLE, ...
    std::string folder;  // relative to the repository
    std::vector<std::string> links;
    std::vector<std::string> includes;
    std::vector<std::string> exports;
};

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ';');)
        if (!item.empty()) items.push_back(item);
    return items;
}

const std::map<std::string, Target>& targets() {
    static const std::map<std::string, Target> all = [] {
        std::map<std::string, Target> read;
        std::ifstream in(OMBREL_TARGET_GRAPH);
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields;
            std::stringstream parts(line);
            for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
            while (fields.size() < 3) fields.emplace_back();
            Target& target = read[fields[1]];
            if (fields[0] == "target") {
                target.type = fields[2];
                target.folder = fields.size() > 3 ? fields[3] : "";
            } else if (fields[0] == "links") {
                target.links = splitList(fields[2]);
            } else if (fields[0] == "includes") {
                target.includes = splitList(fields[2]);
            } else if (fields[0] == "exports") {
                target.exports = splitList(fields[2]);
            }
        }
        return read;
    }();
    return all;
}

// Every target the given one links, directly or through others (targets of the build only; Qt and the
// system's libraries are leaves).
std::set<std::string> linkClosure(const std::string& name) {
    std::set<std::string> seen;
    std::vector<std::string> todo = {name};
    while (!todo.empty()) {
        const std::string next = todo.back();
        todo.pop_back();
        const auto found = targets().find(next);
        if (found == targets().end()) continue;
        for (const auto& link : found->second.links)
            if (seen.insert(link).second) todo.push_back(link);
    }
    return seen;
}

bool isLibrary(const Target& target) {
    return target.type == "STATIC_LIBRARY" || target.type == "OBJECT_LIBRARY";
}

// The product's layers: the core, ParvaneMCP's folder and the app's folders, in link order. The subsystems
// share a rank; which of them may link which is the table below.
const std::map<std::string, int> kLayerRank = {
    {"core", 0},           {"mcp-helper", 1}, {"app/platform", 1}, {"app/workspace", 2},
    {"app/ui", 3},         {"app/editor", 4}, {"app/preview", 4},  {"app/preview/markdown", 4},
    {"app/navigation", 4}, {"app/agent", 4},  {"app/ai", 4},       {"app/settings", 4},
    {"app/shell", 5},
};
const std::set<std::pair<std::string, std::string>> kSubsystemLinks = {
    {"app/ai", "app/agent"},
    {"app/settings", "app/editor"},
    {"app/settings", "app/agent"},
    {"app/settings", "app/ai"},
    // The preview's Qt side over its own Qt-free renderer.
    {"app/preview", "app/preview/markdown"},
};

bool isProductFolder(const std::string& folder) {
    return folder == "core" || folder == "mcp-helper" || folder.rfind("app/", 0) == 0;
}

// The product's libraries: name -> folder.
std::map<std::string, std::string> productLibraries() {
    std::map<std::string, std::string> out;
    for (const auto& [name, target] : targets())
        if (isLibrary(target) && isProductFolder(target.folder)) out[name] = target.folder;
    return out;
}

std::string layerOf(const std::string& library) {
    const auto found = targets().find(library);
    return found != targets().end() && isProductFolder(found->second.folder) ? found->second.folder : "";
}

bool isQt(const std::string& link) {
    return link.rfind("Qt6::", 0) == 0 || link.rfind("Qt::", 0) == 0;
}

TEST(Layering, TheBuildDescribesItsTargets) {
    ASSERT_TRUE(targets().contains("ombrel_core")) << "no target graph at " << OMBREL_TARGET_GRAPH;
    EXPECT_EQ(targets().at("ombrel_core").folder, "core");
    EXPECT_EQ(targets().at("ombrel_core").type, "STATIC_LIBRARY");
}

// One static library per layer, named after its folder, and no folder of the product outside the known order.
TEST(Layering, EachLayerIsOneStaticLibraryNamedAfterItsFolder) {
    std::map<std::string, std::vector<std::string>> staticLibraries;
    for (const auto& [name, folder] : productLibraries()) {
        EXPECT_TRUE(kLayerRank.contains(folder))
            << name << " is built in " << folder << ", which has no place in the layer order";
        if (targets().at(name).type == "STATIC_LIBRARY") staticLibraries[folder].push_back(name);
    }
    for (const auto& [folder, rank] : kLayerRank) {
        // ParvaneMCP's folder also holds the page-reader endpoint its programs choose between when linking.
        if (folder == "mcp-helper" || !fs::exists(kSource / folder / "CMakeLists.txt")) continue;
        const std::string expected = folder == "core" ? "ombrel_core"
                                     : folder == "app/preview/markdown"
                                         ? "ombrel_markdown"
                                         : "ombrel_" + fs::path(folder).filename().string();
        EXPECT_EQ(staticLibraries[folder], std::vector<std::string>{expected}) << folder;
    }
}

// Links go down the order only; among the subsystems only the pairs allowed; the app's libraries never link
// ParvaneMCP's.
TEST(Layering, LibrariesLinkOnlyLayersBelowTheirOwn) {
    const auto libraries = productLibraries();
    ASSERT_FALSE(libraries.empty());
    for (const auto& [name, folder] : libraries) {
        if (!kLayerRank.contains(folder)) continue;
        for (const auto& link : targets().at(name).links) {
            const std::string linked = layerOf(link);
            if (linked.empty() || linked == folder) continue;
            ASSERT_TRUE(kLayerRank.contains(linked)) << link;
            const bool appToHelper = folder.rfind("app/", 0) == 0 && linked == "mcp-helper";
            const bool helperToApp = folder == "mcp-helper" && linked.rfind("app/", 0) == 0;
            const bool below = kLayerRank.at(linked) < kLayerRank.at(folder);
            const bool allowedSibling = kSubsystemLinks.contains({folder, linked});
            EXPECT_TRUE(!appToHelper && !helperToApp && (below || allowedSibling))
                << name << " (" << folder << ") links " << link << " (" << linked << ")";
        }
    }
}

TEST(Layering, NoSubsystemReachesTheShellAndEditorAndPreviewNeverReachEachOther) {
    for (const auto& [name, folder] : productLibraries()) {
        if (!kLayerRank.contains(folder) || kLayerRank.at(folder) >= kLayerRank.at("app/shell")) continue;
        std::set<std::string> reached;
        for (const auto& linked : linkClosure(name)) reached.insert(layerOf(linked));
        EXPECT_FALSE(reached.contains("app/shell")) << name << " reaches the shell";
        if (folder == "app/editor")
            EXPECT_FALSE(reached.contains("app/preview")) << name << " reaches the preview";
        if (folder == "app/preview" || folder == "app/preview/markdown")
            EXPECT_FALSE(reached.contains("app/editor")) << name << " reaches the editor";
    }
}

// The core, ParvaneMCP and the Markdown renderer: no Qt among their links (however far), none on their
// include path.
TEST(Layering, QtFreeLibrariesHaveNoQtInTheirLinksOrIncludePaths) {
    int checked = 0;
    for (const auto& [name, folder] : productLibraries()) {
        if (folder != "core" && folder != "mcp-helper" && folder != "app/preview/markdown") continue;
        ++checked;
        for (const auto& linked : linkClosure(name))
            EXPECT_FALSE(isQt(linked)) << name << " links " << linked;
        for (const auto& include : targets().at(name).includes)
            EXPECT_EQ(include.find("qt6"), std::string::npos) << name << " compiles with " << include;
    }
    EXPECT_GE(checked, 2);
}

bool isInside(const std::string& path, const fs::path& folder) {
    return isBelow(fs::path(path).lexically_normal(), folder.lexically_normal()) ||
           fs::path(path).lexically_normal() == folder.lexically_normal();
}

// Each library's public include folder holds a link to its own source folder and nothing else, and no target
// compiles with a folder of the source tree on its include path (where every header of the repository would
// be in reach): so a source that includes a header of a library its target does not link fails to compile.
TEST(Layering, EachLibraryHasItsOwnIncludeRootAndNoTargetSeesTheWholeTree) {
    const fs::path binary = OMBREL_BINARY_DIR;
    const fs::path roots = binary / "include-roots";
    for (const auto& [name, target] : targets()) {
        for (const auto& include : target.includes)
            EXPECT_FALSE(isInside(include, kSource) && !isInside(include, binary))
                << name << " compiles with the source folder " << include << " on its include path";
    }
    for (const auto& [name, folder] : productLibraries()) {
        if (!kLayerRank.contains(folder) || targets().at(name).type != "STATIC_LIBRARY") continue;
        // The page-reader endpoints are the helper's, reached through it.
        if (folder == "mcp-helper" && name != "parvane_mcp") continue;
        const fs::path root = roots / name / "public";
        const auto& exports = targets().at(name).exports;
        ASSERT_TRUE(std::count(exports.begin(), exports.end(), root.string()))
            << name << " hands its users no include root of its own";
        std::vector<std::string> linked;
        for (auto e = fs::recursive_directory_iterator(root); e != fs::recursive_directory_iterator(); ++e) {
            if (!e->is_symlink()) continue;
            linked.push_back(e->path().lexically_relative(root).generic_string());
            EXPECT_EQ(fs::canonical(e->path()), fs::canonical(kSource / folder)) << e->path();
            e.disable_recursion_pending();
        }
        EXPECT_EQ(linked, std::vector<std::string>{folder}) << name;
    }
}

// Every CMake file of the repository, outside build folders.
std::vector<fs::path> cmakeFiles() {
    std::vector<fs::path> out;
    for (auto e = fs::recursive_directory_iterator(kSource); e != fs::recursive_directory_iterator(); ++e) {
        const std::string name = e->path().filename().string();
        if (e->is_directory() &&
            (name == ".git" || name == "node_modules" || fs::exists(e->path() / "CMakeCache.txt")))
            e.disable_recursion_pending();
        else if (e->is_regular_file() && (name == "CMakeLists.txt" || e->path().extension() == ".cmake"))
            out.push_back(e->path());
    }
    return out;
}

// Include folders, link lines and flags belong to targets: no command or variable that sets them for a whole
// folder.
TEST(Layering, TheCMakeFilesUseOnlyTargetCommands) {
    const std::regex directoryWide(
        R"(^\s*(include_directories|link_directories|link_libraries|add_compile_options|add_compile_definitions|add_definitions|remove_definitions|add_link_options)\s*\()",
        std::regex::icase);
    const std::regex directoryFlags(
        R"(^\s*set\s*\(\s*CMAKE_(C|CXX|EXE_LINKER|SHARED_LINKER|MODULE_LINKER|STATIC_LINKER)_FLAGS\b|\bCMAKE_INCLUDE_CURRENT_DIR\b)",
        std::regex::icase);
    const auto files = cmakeFiles();
    EXPECT_GT(expectNoLineMatches(files, {directoryWide, directoryFlags}), 10);
}

// The first line of each file below the folders where `pattern` matches (tried only on lines holding one of
// the hints): file (relative to the repository) -> the match.
std::map<std::string, std::string> firstMatches(std::initializer_list<const char*> folders,
                                                const std::vector<std::string>& hints,
                                                const std::regex& pattern,
                                                const std::function<bool(const fs::path&)>& skip = {}) {
    std::map<std::string, std::string> found;
    for (const auto& file : sourcesBelow(folders)) {
        if (skip && skip(file)) continue;
        std::ifstream in(file);
        std::smatch match;
        for (std::string line; std::getline(in, line);) {
            const bool hinted = std::any_of(hints.begin(), hints.end(), [&](const std::string& hint) {
                return line.find(hint) != std::string::npos;
            });
            if (hinted && std::regex_search(line, match, pattern)) {
                found[relativeName(file)] = match.str();
                break;
            }
        }
    }
    return found;
}

TEST(Layering, NoGlobalAccessorOutsideTheCoreAndThePlatformLayer) {
    const std::regex accessor(R"(\bstatic\s[^;(){}=]*\b(shared|instance|current)\s*\(\s*\))");
    expectOnlyKnownOffenders(
        "global accessor",
        firstMatches({"app", "mcp-helper"}, {"static"}, accessor,
                     [](const fs::path& file) { return isBelow(file, kSource / "app" / "platform"); }));
}

TEST(Layering, StandInsAndFakesLiveUnderTests) {
    const std::regex name(R"(^(StandIn|Placeholder|Fake|Stub|Mock|Dummy)[A-Z0-9_])");
    const std::regex declaration(
        R"(\b(class|struct)\s+(StandIn|Placeholder|Fake|Stub|Mock|Dummy)[A-Z0-9_]\w*)");
    std::map<std::string, std::string> found =
        firstMatches({"app", "core", "mcp-helper"}, {"class", "struct"}, declaration);
    for (const auto& file : sourcesBelow({"app", "core", "mcp-helper"}))
        if (std::regex_search(file.filename().string(), name)) found[relativeName(file)] = "its name";
    expectOnlyKnownOffenders("stand-in", found);
}

TEST(Layering, CoreAndQtTypesMeetInOneAppFile) {
    const std::regex conversion(
        R"(\b(QString|QByteArray|QDateTime)::fromStd\w*\(|\.toStd(String|U16String|WString|SysMilliseconds|SysSeconds)\(\))");
    const fs::path theOneFile = kSource / "app" / "platform" / "CoreConversions.h";
    ASSERT_TRUE(fs::exists(theOneFile));
    expectOnlyKnownOffenders(
        "conversion",
        firstMatches({"app"}, {"Std"}, conversion, [&](const fs::path& file) { return file == theOneFile; }));
}

// A program in tests/app/<subsystem> links no library of the app, outside its subsystem's folder, that the
// subsystem's library does not link.
TEST(Layering, ASubsystemsTestProgramsLinkOnlyWhatTheyTest) {
    std::map<std::string, std::string> found;
    int checked = 0;
    for (const auto& [name, target] : targets()) {
        if (target.type != "EXECUTABLE" || target.folder.rfind("tests/app/", 0) != 0) continue;
        const std::string layer = target.folder.substr(std::string("tests/").size());
        std::string library;
        for (const auto& [candidate, folder] : productLibraries())
            if (folder == layer && targets().at(candidate).type == "STATIC_LIBRARY") library = candidate;
        if (library.empty()) continue;
        ++checked;
        std::set<std::string> allowed = linkClosure(library);
        allowed.insert(library);
        for (const auto& linked : linkClosure(name)) {
            const std::string linkedLayer = layerOf(linked);
            if (linkedLayer.rfind("app/", 0) == 0 && linkedLayer != layer && !allowed.contains(linked))
                found[name] = "links " + linked;
        }
    }
    EXPECT_GT(checked, 5);
    expectOnlyKnownOffenders("test program", found);
}

}  // namespace
