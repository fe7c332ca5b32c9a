/*
 * Tells which host applications are present and adds, reads or removes this app's entry under
 * "mcpServers" in their JSON config files. What differs between hosts sits in one table, and the
 * methods look up their row there. install and uninstall parse the whole file, change that one
 * entry and hand the object to writeConfig, so the other settings are carried over. writeConfig
 * does all the writing: it makes the folder, compares the bytes, saves a backup and then replaces
 * the file. Nothing is cached, so each query reads the disk again.
 */
#include "app/settings/MCPIntegration.h"

#include "app/platform/CoreConversions.h"
#include "app/platform/FileWriting.h"
#include "core/sys/DataPaths.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <array>
#include <system_error>

namespace ombrel {
namespace {

using json = nlohmann::json;

// Where a host keeps its file and what shows it is installed. Host vendors move these paths: keep them here as data.
enum class Base { configRoot, home };

// fileBase, folder and file locate the config; programs, systemPaths and stateFolder are separate
// signs that the host is installed, and one of them is enough.
struct HostEntry {
    MCPIntegration::Host host;
    const char* raw;
    const char* name;
    Base fileBase;
    const char* folder;  // relative to fileBase
    const char* file;
    std::array<const char*, 1> programs;         // looked up on PATH
    std::array<const char*, 3> systemPaths;      // absolute, under the root prefix
    // Relative to CONFIG_ROOT: folders only the host creates. With `foreignEntryOnly`, the folder counts only when it
    // holds an entry other than our own file and its backup (our own install creates that folder).
    const char* stateFolder;
    bool foreignEntryOnly;
};

// Row order is the order of allHosts() and statuses(). The first row keeps its config inside its
// own state folder, so that folder alone proves nothing and foreignEntryOnly is set; the other two
// keep theirs under the home folder, away from the state folder.
constexpr std::array kHosts = {
    HostEntry{MCPIntegration::Host::claudeDesktop, "claudeDesktop", "Claude Desktop", Base::configRoot, "Claude",
              "claude_desktop_config.json", {"claude-desktop"},
              {"/usr/bin/claude-desktop", "/usr/lib/claude-desktop", "/opt/Claude"}, "Claude", true},
    HostEntry{MCPIntegration::Host::cursor, "cursor", "Cursor", Base::home, ".cursor", "mcp.json", {"cursor"},
              {"/usr/bin/cursor", "/usr/share/cursor", "/opt/cursor"}, "Cursor/User", false},
    HostEntry{MCPIntegration::Host::windsurf, "windsurf", "Windsurf", Base::home, ".codeium/windsurf",
              "mcp_config.json", {"windsurf"}, {"/usr/bin/windsurf", "/usr/share/windsurf", "/opt/windsurf"},
              "Windsurf/User", false},
};

const HostEntry& entryOf(MCPIntegration::Host host) {
    for (const HostEntry& entry : kHosts) {
        if (entry.host == host) return entry;
    }
    // Gives a valid reference even for a value that has no row.
    return kHosts.front();
}

QString configRoot() { return QDir::cleanPath(toQString(sys::configRoot())); }

// The file parsed to an object root, or none (missing, unreadable, not JSON, not an object).
std::optional<json> readRoot(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    // With exceptions off, bad input yields a discarded value instead of a throw; an empty file
    // ends up there too.
    json root = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    return root;
}

// The file's exact bytes, for comparison and backup. An empty file gives an empty array, while one
// that cannot be opened or read gives none.
std::optional<QByteArray> readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

}  // namespace

QString MCPIntegration::InstallError::description() const {
    if (kind == Kind::invalidJSON) {
        return QStringLiteral("The host's config file isn't valid JSON. Open it manually and fix it before installing.");
    }
    return QStringLiteral("Failed to write config: ") + message;
}

MCPIntegration::MCPIntegration(Environment environment) : environment_(std::move(environment)) {}

QList<MCPIntegration::Host> MCPIntegration::allHosts() {
    QList<Host> hosts;
    for (const HostEntry& entry : kHosts) hosts << entry.host;
    return hosts;
}

QString MCPIntegration::rawValue(Host host) { return QString::fromLatin1(entryOf(host).raw); }

std::optional<MCPIntegration::Host> MCPIntegration::hostFromRawValue(const QString& raw) {
    for (const HostEntry& entry : kHosts) {
        if (raw == QLatin1String(entry.raw)) return entry.host;
    }
    return std::nullopt;
}

QString MCPIntegration::displayName(Host host) { return QString::fromLatin1(entryOf(host).name); }

QString MCPIntegration::configPath(Host host) {
    const HostEntry& entry = entryOf(host);
    QString base;
    if (entry.fileBase == Base::configRoot) {
        base = configRoot();
    } else {
        const std::optional<std::string> home = sys::homeDirectory();
        // An empty path means the home folder is unknown; callers test for it before touching the
        // disk. Rows based on the config root do not get here.
        if (!home) return {};
        base = toQString(*home);
    }
    return QDir::cleanPath(base + u'/' + QLatin1String(entry.folder) + u'/' + QLatin1String(entry.file));
}

std::optional<QByteArray> MCPIntegration::existingEntry(Host host) {
    const QString path = configPath(host);
    if (path.isEmpty()) return std::nullopt;
    const std::optional<json> root = readRoot(path);
    if (!root) return std::nullopt;
    const auto servers = root->find("mcpServers");
    // A "mcpServers" of another type counts as having no entry.
    if (servers == root->end() || !servers->is_object()) return std::nullopt;
    const auto entry = servers->find(kServerName);
    if (entry == servers->end() || !entry->is_object()) return std::nullopt;
    // Compact JSON made from the parsed value, so spacing and key order can differ from the
    // file's.
    return toQByteArray(entry->dump());
}

bool MCPIntegration::isAppInstalled(Host host) const {
    const HostEntry& entry = entryOf(host);
    // A search path set in the environment object replaces PATH, even when it is empty.
    const QString searchPath = environment_.searchPath.value_or(qEnvironmentVariable("PATH"));
    QStringList folders;
    for (const QString& folder : searchPath.split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder)) folders << folder;  // a relative entry would depend on our working folder
    }
    for (const char* program : entry.programs) {
        // Given an empty list, findExecutable would search the process's own PATH, bypassing both
        // the override and the filter above; hence the check.
        if (!folders.isEmpty() && !QStandardPaths::findExecutable(QLatin1String(program), folders).isEmpty()) return true;
    }
    for (const char* path : entry.systemPaths) {
        if (QFileInfo::exists(environment_.rootPrefix + QLatin1String(path))) return true;
    }
    const QString stateFolder = configRoot() + u'/' + QLatin1String(entry.stateFolder);
    if (!QFileInfo(stateFolder).isDir()) return false;
    if (!entry.foreignEntryOnly) return true;
    const QString ours = QLatin1String(entry.file);
    // Hidden and system entries are asked for explicitly, as entryList would otherwise leave out
    // dot files, sockets and broken links, which are also traces of the host.
    const QStringList names = QDir(stateFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // A folder with only the config file and its backup gives false; one more entry of any
        // name gives true.
        if (name != ours && name != ours + QLatin1String(kBackupSuffix)) return true;
    }
    return false;
}

QList<MCPIntegration::Status> MCPIntegration::statuses() const {
    QList<Status> rows;
    for (const HostEntry& entry : kHosts) {
        // The two flags are independent: an entry can remain in the config after the host itself
        // is gone.
        rows << Status{entry.host, isAppInstalled(entry.host), existingEntry(entry.host).has_value()};
    }
    return rows;
}

std::optional<MCPIntegration::InstallError> MCPIntegration::install(Host host, const QString& command,
                                                                    const QString& bundleId) {
    const QString path = configPath(host);
    if (path.isEmpty()) return InstallError::write(QStringLiteral("No home folder is known for this user"));
    json root = json::object();
    // exists() follows links and is false for a dangling one. The isSymLink test sends that case
    // to readRoot, which fails, so the link is reported as an error and not replaced by a new
    // file.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        std::optional<json> parsed = readRoot(path);
        // Content that cannot be parsed ends the install here, before anything is written, so the
        // user's file stays as it is.
        if (!parsed) return InstallError::invalidJSON();
        root = std::move(*parsed);
    }
    json servers = json::object();
    if (const auto found = root.find("mcpServers"); found != root.end() && found->is_object()) servers = *found;
    // Replaces our entry whole, so nothing from an earlier install is merged in; the other servers
    // keep theirs.
    servers[kServerName] = json{{"command", toStdString(command)},
                                {"args", json::array({"--bundle-id", toStdString(bundleId)})}};
    root["mcpServers"] = std::move(servers);
    return writeConfig(root, path);
}

std::optional<MCPIntegration::InstallError> MCPIntegration::uninstall(Host host) {
    const QString path = configPath(host);
    if (path.isEmpty()) return std::nullopt;
    std::optional<json> root = readRoot(path);
    // No readable config means there is nothing to remove, which counts as success.
    if (!root) return std::nullopt;
    json servers = json::object();
    if (const auto found = root->find("mcpServers"); found != root->end() && found->is_object()) servers = *found;
    // Erasing a missing key does nothing. If ours was the last server, the "mcpServers" key goes
    // as well, so no empty object is left behind.
    servers.erase(kServerName);
    if (servers.empty()) root->erase("mcpServers");
    else (*root)["mcpServers"] = std::move(servers);
    return writeConfig(*root, path);
}

std::optional<MCPIntegration::InstallError> MCPIntegration::writeConfig(const json& root, const QString& path) {
    QByteArray bytes;
    try {
        // dump throws on a string that is not valid UTF-8; this comes before any change on disk,
        // so a failure leaves everything as it was.
        bytes = toQByteArray(root.dump(2)) + '\n';
    } catch (const std::exception& e) {
        return InstallError::write(QString::fromUtf8(e.what()));
    }
    try {
        // The folder may not exist before a host's first start, and both the backup and the config
        // are written into it.
        sys::createPrivateDirectories(toStdString(QFileInfo(path).absolutePath()));
    } catch (const std::system_error& e) {
        return InstallError::write(QString::fromUtf8(e.what()));
    }
    const std::optional<QByteArray> current = readBytes(path);
    // An empty optional never equals the bytes, so a missing file goes on to be written.
    // Installing twice with the same values stops here the second time; going on would overwrite
    // the backup with our own output.
    if (current == bytes) return std::nullopt;  // unchanged: the backup keeps the user's own version
    if (current) {
        const QString backup = path + QLatin1String(kBackupSuffix);
        // The backup comes first, and its failure ends the write with the config untouched.
        if (std::optional<QString> error = replaceFileAtomically(backup, *current, 0600)) {
            return InstallError::write(*error);
        }
        // The backup holds the same contents as the config, so it is limited to the owner too.
        QFile::setPermissions(backup, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // A configuration written for the first time is private: it may come to hold other servers' secrets.
    if (std::optional<QString> error = replaceFileAtomically(path, bytes, 0600)) return InstallError::write(*error);
    return std::nullopt;
}

}  // namespace ombrel
