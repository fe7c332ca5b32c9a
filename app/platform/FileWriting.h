// Writing a whole file the user may open, for the app's Qt code: core's atomic replacement with its error as text.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <system_error>

namespace ombrel {

// Replaces `path` with `bytes` only once they are all on disk, through a link to the file it names; an existing
// file keeps its permissions and a new one gets `newFileMode` less the umask; a file the user may not write is
// left alone. What failed and why when it fails; the old file is then left as it was.
std::optional<QString> replaceFileAtomically(const QString& path, const QByteArray& bytes,
                                             unsigned newFileMode = 0666);

// Why writing `path` failed, for a message that names the file itself: the system's words for the cause ("No
// space left on device", "Permission denied", "Read-only file system"), or, when the file system refused the
// file's name, the path holds no file (a pipe, a device, a link loop) or its folder is on another disk than the
// one the note was read from (the disk unmounted), a sentence that says so; when a file with several names was
// written in place and that failed, also where its new content is kept.
QString writeFailureCause(const std::system_error& failure, const QString& path);

}  // namespace ombrel
