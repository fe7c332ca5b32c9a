// The vault list file: the root path of every sidebar location, the one thing ParvaneMCP learns from the app.
// {"vaults": ["/path/one", ...]}, pretty-printed UTF-8 JSON at DATA_ROOT/<bundle id>/vaults.json, replaced
// atomically and never deleted.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ombrel {

class VaultListFile {
public:
    // None when no home folder is known.
    static std::optional<QString> defaultPath();

    // Creates the folder when needed and replaces the file. Failures are ignored: a reader then sees the
    // previous file, or none.
    static void write(const QString& path, const QStringList& vaultPaths);
};

}  // namespace ombrel
