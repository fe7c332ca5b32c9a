// Writing a whole file the user may open, for the app's Qt code: core's atomic replacement with its error as text.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace ombrel {

// Replaces `path` with `bytes` only once they are all on disk, through a link to the file it names; an existing
// file keeps its permissions and a new one gets `newFileMode` less the umask. The reason when that fails; the old
// file is then left as it was.
std::optional<QString> replaceFileAtomically(const QString& path, const QByteArray& bytes,
                                             unsigned newFileMode = 0666);

}  // namespace ombrel
