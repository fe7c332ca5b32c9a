// The user's Trash as freedesktop.org desktops keep it: $XDG_DATA_HOME/Trash (~/.local/share/Trash), with the
// trashed items in "files" and, for each, an info file in "info" that names where it came from and when it
// was trashed, so a file manager can list and restore it.
#pragma once

#include "app/platform/FilePath.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace ombrel {

class DesktopTrash {
public:
    // Puts what was written through an open file or folder on disk (fsync); 0, or the errno of the failure.
    // `path` names what the descriptor is open on.
    using Sync = std::function<int(int descriptor, const QString& path)>;
    static int syncToDisk(int descriptor, const QString& path);

    // Moves the item to the Trash; false with the system's description of the failure.
    static bool moveToTrash(const FilePath& item, QString* errorDescription);

    // Puts `bytes` into the Trash as a trashed copy of the file at `original`: under its name (made unique with
    // " (2)", " (3)", ... before the extension), with an info file that names the original path and the time.
    // Nothing changes at `original`. The copy, its info file and every folder whose entries changed (made here
    // or given an entry) are on disk, each through `sync`, before the name is returned: the caller may then
    // remove or overwrite the only other copy. Returns the name the copy got in the Trash, or none with the
    // reason; a copy that fails, a failed sync included, leaves no half-written entry behind.
    static std::optional<QString> storeCopy(const FilePath& original, const QByteArray& bytes,
                                            QString* errorDescription, const Sync& sync = syncToDisk);

    // The Trash folder ("files" and "info" lie inside it); empty when there is no data folder.
    static QString folder();
};

}  // namespace ombrel
