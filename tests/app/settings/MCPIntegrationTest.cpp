/*
 * Installs, removes and detects this app's server entry in the JSON config files of three host
 * applications, using real files below a test home. The calls that change a file are static and
 * find it through configPath, which depends on the environment, so the fixture's home has to be in
 * place before they run. They return an optional error, which makes EXPECT_FALSE around install or
 * uninstall mean success. Results are read back from disk as raw bytes where formatting matters
 * and as parsed JSON where only content does. Detection needs an object instead, built with a root
 * folder and a program folder, so that a test can supply its own markers.
 */
#include "app/settings/MCPIntegration.h"
#include "tests/app/support/ScopedAppHome.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace ombrel::test {
namespace {

using Host = MCPIntegration::Host;
using json = nlohmann::json;

// Written into the config as plain text. No test creates a program at this path, and install is
// still expected to succeed.
constexpr const char* kHelper = "/home/u/.local/share/Parvane/ParvaneMCP";
constexpr const char* kBundle = "com.holtrig.parvane";

// A file that can't be opened reads as empty bytes, just like an empty one, so tests that care
// about absence ask QFileInfo::exists.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates missing parent folders and replaces the content, keeping the mode of a file that already
// exists. It returns void because ASSERT_TRUE needs that; a failed assertion leaves only this
// helper, and the calling test carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Returns the permission bits alone, without the file type, or -1 on failure, which equals no real
// mode. stat follows links, so a link reports its target's mode.
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

class MCPIntegrationTest : public ::testing::Test {
protected:
    QString home() const { return QString::fromStdString(home_.path()); }
    QString cursorFile() const { return home() + "/.cursor/mcp.json"; }
    // Must match the suffix install uses; with another one, the checks that no backup exists would
    // pass without testing anything.
    QString backupOf(const QString& path) const { return path + ".ombrel-backup"; }

    // GoogleTest builds a new fixture object for each test, so this is constructed anew every
    // time.
    ScopedAppHome home_;
};

// Starts with neither file nor folder, so the modes seen here are the ones install picks itself.
TEST_F(MCPIntegrationTest, InstallIntoNothingCreatesAPrivateFileHoldingOnlyOurEntry) {
    EXPECT_FALSE(MCPIntegration::install(Host::cursor, kHelper, kBundle));
    // Compared byte for byte to pin the layout: two-space indent, sorted keys ("args" before
    // "command") and a newline at the end.
    EXPECT_EQ(readAll(cursorFile()), QByteArray("{\n"
                                                "  \"mcpServers\": {\n"
                                                "    \"ombrel\": {\n"
                                                "      \"args\": [\n"
                                                "        \"--bundle-id\",\n"
                                                "        \"com.holtrig.parvane\"\n"
                                                "      ],\n"
                                                "      \"command\": \"/home/u/.local/share/Parvane/ParvaneMCP\"\n"
                                                "    }\n"
                                                "  }\n"
                                                "}\n"));
    EXPECT_EQ(modeOf(cursorFile()), 0600);
    EXPECT_EQ(modeOf(home() + "/.cursor"), 0700);
    EXPECT_FALSE(QFileInfo::exists(backupOf(cursorFile()))) << "nothing to back up";
    // The entry comes back as compact JSON, whatever the indentation in the file.
    EXPECT_EQ(MCPIntegration::existingEntry(Host::cursor),
              QByteArray(R"({"args":["--bundle-id","com.holtrig.parvane"],"command":"/home/u/.local/share/Parvane/ParvaneMCP"})"));

    // Windsurf's folders are two deep, both new.
    EXPECT_FALSE(MCPIntegration::install(Host::windsurf, kHelper, kBundle));
    EXPECT_TRUE(QFileInfo::exists(home() + "/.codeium/windsurf/mcp_config.json"));
    // Checks the outer of the two new folders, which would keep the default mode if only the
    // innermost were made private.
    EXPECT_EQ(modeOf(home() + "/.codeium"), 0700);
}

TEST_F(MCPIntegrationTest, InstallKeepsEverythingElseExactlyAndBacksUpTheUsersVersion) {
    // The numbers are picked to expose a round trip through double: 9007199254740993 is 2^53 + 1
    // and would become 9007199254740992. 12345678901234567890 is above the signed 64-bit maximum
    // but fits unsigned, and 1.0 must not shrink to 1. Values survive exactly; key order and
    // whitespace do not.
    const QByteArray original = R"({"zeta": 12345678901234567890, "alpha": {"b": 9007199254740993, "a": 1.0},
        "mcpServers": {"other": {"command": "/bin/x", "env": {"TOKEN": "s3cret"}}}})";
    writeFile(cursorFile(), original);
    // Gives mode 0640, which differs from the 0600 of a new file, so the later check can tell a
    // kept mode from a default one.
    QFile::setPermissions(cursorFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);

    ASSERT_FALSE(MCPIntegration::install(Host::cursor, "/first", kBundle));
    const QByteArray first = readAll(cursorFile());
    EXPECT_EQ(first, QByteArray("{\n"
                                "  \"alpha\": {\n"
                                "    \"a\": 1.0,\n"
                                "    \"b\": 9007199254740993\n"
                                "  },\n"
                                "  \"mcpServers\": {\n"
                                "    \"ombrel\": {\n"
                                "      \"args\": [\n"
                                "        \"--bundle-id\",\n"
                                "        \"com.holtrig.parvane\"\n"
                                "      ],\n"
                                "      \"command\": \"/first\"\n"
                                "    },\n"
                                "    \"other\": {\n"
                                "      \"command\": \"/bin/x\",\n"
                                "      \"env\": {\n"
                                "        \"TOKEN\": \"s3cret\"\n"
                                "      }\n"
                                "    }\n"
                                "  },\n"
                                "  \"zeta\": 12345678901234567890\n"
                                "}\n"));
    EXPECT_EQ(modeOf(cursorFile()), 0640) << "an existing file keeps its mode";
    EXPECT_EQ(readAll(backupOf(cursorFile())), original);
    // The backup is private even though the file it copies was readable by the group; it holds the
    // same token.
    EXPECT_EQ(modeOf(backupOf(cursorFile())), 0600);

    // The same install again writes nothing: the backup still holds the user's own version.
    ASSERT_FALSE(MCPIntegration::install(Host::cursor, "/first", kBundle));
    // Had the second install written, the backup would now hold the output of the first.
    EXPECT_EQ(readAll(backupOf(cursorFile())), original);

    // Another command changes only our entry.
    ASSERT_FALSE(MCPIntegration::install(Host::cursor, "/second", kBundle));
    // Builds the expectation from the earlier output with a single value changed, so any other
    // difference in the file fails the comparison.
    json expected = json::parse(first.toStdString());
    expected["mcpServers"]["ombrel"]["command"] = "/second";
    EXPECT_EQ(json::parse(readAll(cursorFile()).toStdString()), expected);
    // Only one generation is kept: this install did change the file, so its previous content
    // replaced the user's original in the backup.
    EXPECT_EQ(readAll(backupOf(cursorFile())), first);
}

// Parsing is strict: comments and trailing commas, which some editors accept, are refused.
// Rewriting such a file would lose what the parser couldn't represent.
TEST_F(MCPIntegrationTest, AFileThatIsNotAJsonObjectIsNeverTouched) {
    const struct {
        const char* name;
        // Kept as bytes, because one row isn't valid UTF-8 and has to be compared unchanged.
        QByteArray bytes;
    } cases[] = {
        {"comment", "// mine\n{\"mcpServers\": {}}"},
        {"trailing comma", "{\"mcpServers\": {},}"},
        {"array", "[1]"},
        {"empty", ""},
        {"invalid UTF-8", "{\"a\": \"\xff\xfe\"}"},
        {"text", "not json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(cursorFile(), c.bytes);
        const auto error = MCPIntegration::install(Host::cursor, kHelper, kBundle);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(),
                  "The host's config file isn't valid JSON. Open it manually and fix it before installing.");
        EXPECT_EQ(readAll(cursorFile()), c.bytes);
        // Unlike install, uninstall reports no error for an unreadable config; it just leaves the
        // file alone.
        EXPECT_FALSE(MCPIntegration::uninstall(Host::cursor));
        EXPECT_EQ(readAll(cursorFile()), c.bytes);
        // A backup belongs to a write, so a refused install must not leave one.
        EXPECT_FALSE(QFileInfo::exists(backupOf(cursorFile())));
        EXPECT_FALSE(MCPIntegration::existingEntry(Host::cursor));
    }
    // A missing file: uninstall writes nothing.
    QFile::remove(cursorFile());
    EXPECT_FALSE(MCPIntegration::uninstall(Host::cursor));
    EXPECT_FALSE(QFileInfo::exists(cursorFile()));
}

// Values of the wrong type under our keys are replaced by install, while neighbouring keys stay.
TEST_F(MCPIntegrationTest, ServersOfTheWrongTypeAndUninstallShapes) {
    const struct {
        const char* name;
        const char* before;
        // Whether existingEntry finds something before any change. An entry that is a string
        // counts as none.
        bool connected;
        const char* afterInstall;    // compact
        // Removing the last server also removes "mcpServers" itself, so the second row ends as an
        // empty object; with "z" beside ours the key stays.
        const char* afterUninstall;  // compact
    } cases[] = {
        {"servers as a string", R"({"mcpServers": "x", "k": 1})", false,
         R"({"k":1,"mcpServers":{"ombrel":{"args":["--bundle-id","b"],"command":"/c"}}})", R"({"k":1})"},
        {"our entry as a string", R"({"mcpServers": {"ombrel": "x"}})", false,
         R"({"mcpServers":{"ombrel":{"args":["--bundle-id","b"],"command":"/c"}}})", R"({})"},
        {"ours and another", R"({"mcpServers": {"ombrel": {"command": "/old"}, "z": {}}})", true,
         R"({"mcpServers":{"ombrel":{"args":["--bundle-id","b"],"command":"/c"},"z":{}}})", R"({"mcpServers":{"z":{}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(cursorFile(), c.before);
        EXPECT_EQ(MCPIntegration::existingEntry(Host::cursor).has_value(), c.connected);
        // Checks only that removal from the untouched input reports no error.
        ASSERT_FALSE(MCPIntegration::uninstall(Host::cursor));
        // Uninstall runs first here, so reinstall from the original file.
        writeFile(cursorFile(), c.before);
        ASSERT_FALSE(MCPIntegration::install(Host::cursor, "/c", "b"));
        // Parsing and dumping gives one compact line with sorted keys, so these rows test content
        // and not layout.
        EXPECT_EQ(json::parse(readAll(cursorFile()).toStdString()).dump(), c.afterInstall);
        ASSERT_FALSE(MCPIntegration::uninstall(Host::cursor));
        EXPECT_EQ(json::parse(readAll(cursorFile()).toStdString()).dump(), c.afterUninstall);
    }

    // Without an entry of ours, uninstall still rewrites in the sorted form.
    writeFile(cursorFile(), R"({"b": [1,2], "a": {"d": 1, "c": 2}})");
    ASSERT_FALSE(MCPIntegration::uninstall(Host::cursor));
    EXPECT_EQ(readAll(cursorFile()),
              QByteArray("{\n  \"a\": {\n    \"c\": 2,\n    \"d\": 1\n  },\n  \"b\": [\n    1,\n    2\n  ]\n}\n"));
}

// Covers two file system layouts: a config that is a link, and a parent path that can't become a
// folder.
TEST_F(MCPIntegrationTest, WritesThroughALinkAndReportsTheSystemsFailure) {
    // A host file that is a link into a dotfiles folder: the target is rewritten, the link stays.
    const QString target = home() + "/dotfiles/mcp.json";
    writeFile(target, "{}");
    // Sets 0600 explicitly, since the mode of a newly written file depends on the umask.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDir().mkpath(home() + "/.cursor");
    // The first argument is the existing target, the second the link to create; the link's folder
    // has to exist already.
    ASSERT_TRUE(QFile::link(target, cursorFile()));
    ASSERT_FALSE(MCPIntegration::install(Host::cursor, kHelper, kBundle));
    // Renaming a new file over the link's own path would turn it into a regular file and leave the
    // target stale.
    EXPECT_TRUE(QFileInfo(cursorFile()).isSymLink());
    EXPECT_TRUE(MCPIntegration::existingEntry(Host::cursor));
    EXPECT_EQ(modeOf(target), 0600);

    // A regular file where the folder should be.
    QDir(home() + "/.codeium").removeRecursively();
    // A regular file in place of the parent makes creating anything below it fail with ENOTDIR,
    // whose system text the error must carry.
    writeFile(home() + "/.codeium", "not a folder");
    const auto error = MCPIntegration::install(Host::windsurf, kHelper, kBundle);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->description().startsWith("Failed to write config: ")) << error->description().toStdString();
    EXPECT_TRUE(error->description().contains("Not a directory")) << error->description().toStdString();
    EXPECT_EQ(readAll(home() + "/.codeium"), QByteArray("not a folder"));
}

TEST_F(MCPIntegrationTest, HostsNamesAndFilePaths) {
    EXPECT_EQ(MCPIntegration::allHosts(), (QList<Host>{Host::claudeDesktop, Host::cursor, Host::windsurf}));
    for (const auto& [host, raw, name] : {std::tuple{Host::claudeDesktop, "claudeDesktop", "Claude Desktop"},
                                          std::tuple{Host::cursor, "cursor", "Cursor"},
                                          std::tuple{Host::windsurf, "windsurf", "Windsurf"}}) {
        EXPECT_EQ(MCPIntegration::rawValue(host), raw);
        EXPECT_EQ(MCPIntegration::displayName(host), name);
        EXPECT_EQ(MCPIntegration::hostFromRawValue(raw), host);
    }
    // Lookup is case-sensitive, so a display name isn't accepted as a raw value.
    EXPECT_FALSE(MCPIntegration::hostFromRawValue("Cursor"));
    EXPECT_FALSE(MCPIntegration::hostFromRawValue(""));

    EXPECT_EQ(MCPIntegration::configPath(Host::claudeDesktop), home() + "/.config/Claude/claude_desktop_config.json");
    EXPECT_EQ(MCPIntegration::configPath(Host::cursor), home() + "/.cursor/mcp.json");
    EXPECT_EQ(MCPIntegration::configPath(Host::windsurf), home() + "/.codeium/windsurf/mcp_config.json");
    // Set only after the default paths were checked. An absolute value moves the one host that
    // lives under the config folder; the other two stay below the home.
    qputenv("XDG_CONFIG_HOME", "/x");
    EXPECT_EQ(MCPIntegration::configPath(Host::claudeDesktop), "/x/Claude/claude_desktop_config.json");
    EXPECT_EQ(MCPIntegration::configPath(Host::cursor), home() + "/.cursor/mcp.json");
    // The XDG specification treats relative paths as invalid, so the default folder applies again.
    qputenv("XDG_CONFIG_HOME", "relative/conf");
    EXPECT_EQ(MCPIntegration::configPath(Host::claudeDesktop), home() + "/.config/Claude/claude_desktop_config.json");
}

// Having a config entry and having the application are separate facts, and the flags must not mix
// them.
TEST_F(MCPIntegrationTest, DetectsHostsByTheirMarkers) {
    const QString root = home() + "/root";
    const QString bin = home() + "/bin";
    QDir().mkpath(root);
    QDir().mkpath(bin);
    const MCPIntegration integration({root, bin});
    // Asks for the statuses afresh on each call, so markers created in between show up in the same
    // object.
    const auto installed = [&] {
        QList<bool> flags;
        for (const auto& status : integration.statuses()) flags << status.isAppInstalled;
        return flags;
    };
    EXPECT_EQ(installed(), (QList<bool>{false, false, false}));

    // Our own Claude config and its backup do not make Claude Desktop installed.
    ASSERT_FALSE(MCPIntegration::install(Host::claudeDesktop, kHelper, kBundle));
    // The first install found no file and so made no backup; a second with another command changes
    // the file and creates one.
    ASSERT_FALSE(MCPIntegration::install(Host::claudeDesktop, "/other", kBundle));
    ASSERT_TRUE(QFileInfo::exists(MCPIntegration::configPath(Host::claudeDesktop) + ".ombrel-backup"));
    EXPECT_EQ(installed(), (QList<bool>{false, false, false}));
    const auto statuses = integration.statuses();
    // Not installed, yet the last member is true because our entry is in its config.
    EXPECT_EQ(statuses[0], (MCPIntegration::Status{Host::claudeDesktop, false, true}));

    // Rows build on each other: markers stay on disk, so each expected list keeps the earlier
    // flags and adds one. Reordering rows means changing the lists.
    const struct {
        const char* name;
        std::function<void()> make;
        QList<bool> expected;
    } cases[] = {
        {"claude state", [&] { QDir().mkpath(home() + "/.config/Claude/Local Storage"); }, {true, false, false}},
        {"cursor folder under the root", [&] { QDir().mkpath(root + "/usr/share/cursor"); }, {true, true, false}},
        {"windsurf on PATH", [&] {
             writeFile(bin + "/windsurf", "#!/bin/sh\n");
             // The execute bit is what counts here, as the non-executable program further down
             // shows.
             QFile::setPermissions(bin + "/windsurf", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
         }, {true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        EXPECT_EQ(installed(), c.expected);
    }

    // A file that is not executable on PATH, and the other markers one by one.
    const MCPIntegration fresh({home() + "/root2", home() + "/bin2"});
    writeFile(home() + "/bin2/cursor", "x");
    EXPECT_FALSE(fresh.isAppInstalled(Host::cursor));
    QDir().mkpath(home() + "/.config/Cursor/User");
    EXPECT_TRUE(fresh.isAppInstalled(Host::cursor));
    EXPECT_FALSE(fresh.isAppInstalled(Host::windsurf));
    // An empty regular file is enough under the root: the path only has to exist.
    writeFile(home() + "/root2/opt/windsurf", "");
    EXPECT_TRUE(fresh.isAppInstalled(Host::windsurf));
}

}  // namespace
}  // namespace ombrel::test
