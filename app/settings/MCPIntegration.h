// Connects the desktop MCP hosts (Claude Desktop, Cursor, Windsurf) to ParvaneMCP: tells whether each host is
// installed and whether its own JSON configuration names our server, and adds or removes that one entry.
//
// The hosts' files are the user's: they often hold other servers' tokens. A file that does not parse is never
// touched; a write replaces the file atomically (through a symbolic link, keeping the mode of an existing file),
// copies the current bytes to "<file>.ombrel-backup" first, and is skipped when the bytes would not change. A new
// file gets mode 0600, new folders 0700. Nothing is logged. Main thread; each call reads the host file once and
// writes it at most once.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ombrel {

class MCPIntegration {
public:
    enum class Host { claudeDesktop, cursor, windsurf };

    struct Status {
        Host host;
        bool isAppInstalled = false;
        bool isOmbrelConnected = false;
        bool operator==(const Status&) const = default;
    };

    struct InstallError {
        enum class Kind { write, invalidJSON };
        Kind kind = Kind::write;
        QString message;  // the system's description, for `write`

        static InstallError write(QString message) { return {Kind::write, std::move(message)}; }
        static InstallError invalidJSON() { return {Kind::invalidJSON, {}}; }
        // What the user reads.
        QString description() const;
    };

    // Where host detection looks: absolute marker paths are taken under `rootPrefix` ("" for the real root), and
    // host programs are looked up in `searchPath` (a PATH value; none reads $PATH at each call).
    struct Environment {
        QString rootPrefix;
        std::optional<QString> searchPath;
    };

    static constexpr const char* kServerName = "ombrel";
    static constexpr const char* kBackupSuffix = ".ombrel-backup";

    explicit MCPIntegration(Environment environment = {});

    static QList<Host> allHosts();
    static QString rawValue(Host host);
    static std::optional<Host> hostFromRawValue(const QString& raw);
    static QString displayName(Host host);

    // The host's configuration file (CONFIG_ROOT and HOME read at each call); empty when no home folder is known.
    static QString configPath(Host host);
    // The object under mcpServers.ombrel, as compact JSON text; none when the file is missing, unreadable or invalid,
    // or the value is no object. Never fails.
    static std::optional<QByteArray> existingEntry(Host host);

    // Whether any of the host's markers exists.
    bool isAppInstalled(Host host) const;
    // Always three rows, in the order of allHosts().
    QList<Status> statuses() const;

    // Adds or replaces our entry; does not check whether the host is installed. None on success.
    static std::optional<InstallError> install(Host host, const QString& command, const QString& bundleId);
    // Removes our entry; a missing or invalid file is left alone without an error. Fails only with `write`.
    static std::optional<InstallError> uninstall(Host host);
    // Writes `root` to `path` as described above. Fails only with `write`.
    static std::optional<InstallError> writeConfig(const nlohmann::json& root, const QString& path);

private:
    Environment environment_;
};

}  // namespace ombrel
