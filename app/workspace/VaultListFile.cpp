/*
 * Stores a list of folder paths as a small JSON object and swaps it in whole at the given path,
 * reporting no failure to the caller.
 */
#include "app/workspace/VaultListFile.h"

#include "app/platform/CoreConversions.h"
#include "core/sys/AtomicFile.h"
#include "core/sys/DataPaths.h"
#include "core/sys/PathUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <exception>

namespace ombrel {

std::optional<QString> VaultListFile::defaultPath() {
    if (!sys::homeDirectory()) return std::nullopt;
    return toQString(sys::dataRoot() + "/" + sys::kDefaultBundleId + "/vaults.json");
}

void VaultListFile::write(const QString& path, const QStringList& vaultPaths) {
    const std::string file = toStdString(path);
    try {
        sys::createPrivateDirectories(sys::parentPath(file));
    } catch (const std::exception&) {
        // The write below fails as well, and is ignored the same way.
    }
    // An empty list still gives {"vaults": []}, so a reader can tell no locations from no file.
    const QJsonObject list{{QStringLiteral("vaults"), QJsonArray::fromStringList(vaultPaths)}};
    const QByteArray json = QJsonDocument(list).toJson(QJsonDocument::Indented);
    try {
        // The view borrows the bytes of json, which must live until the call returns.
        sys::writeFileAtomically(file, std::string_view(json.constData(), static_cast<size_t>(json.size())), 0644);
    } catch (const std::exception&) {
    }
}

}  // namespace ombrel
