// The one way the app writes a note: saving and autosave, linking mentions, accepting a proposal and saving a
// scratchpad all come here. The text goes to disk as UTF-8 through the core's atomic replacement: the file is
// replaced only once the whole text is on disk (and synced), an existing file keeps its permission bits, owner
// and group (as far as the user may set them) and extended attributes, a file with several names is rewritten
// in place so that every name shows the new text (from a whole copy kept beside it, from which a rewrite cut off
// by a crash is finished when the note is next opened), a symbolic link stays and the file it points to is written,
// and a file the user may not write is left alone, as is a pipe, device or link loop at the note's path. The file
// is named by its own bytes, also when they are not UTF-8. A failure comes back as its cause in the system's
// words (no space left, permission denied, a read-only file system) or, for a name the file system refuses or a
// path that holds no file, a sentence that says so.
//
// Owned by the workspace. Callable from any thread, for one file per call: it keeps no state of its own, and a
// line it logs reaches the log on the thread the writer belongs to.
#pragma once

#include "app/platform/FilePath.h"
#include "app/workspace/WorkspaceServices.h"
#include "core/sys/AtomicFile.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace ombrel {

class NoteWriter final : public QObject {
    Q_OBJECT
public:
    // Takes the Trash and the log from `services`.
    explicit NoteWriter(const WorkspaceServices& services, QObject* parent = nullptr);

    // Writes `text` to `file`: none when it is written, else why not, and the file is as it was.
    std::optional<QString> write(const FilePath& file, const QString& text);
    // The same over a file the app read or wrote before, when it held `lastKnownText`. A file that holds other
    // bytes was changed by another program: they go to the Trash first, so that the write loses nothing, and
    // nothing is written when they cannot be kept there (as for a file larger than a note can be, which is never
    // read). This is looked at once the text is whole and synced beside the file, immediately before it takes the
    // file's place, so that a write another program makes while the text is written is kept too; and only then,
    // so that nothing is kept when the write cannot go ahead (the user may not write the file or its folder). A
    // file that is gone or unreadable has nothing to keep. With `fileSystem` (fileSystemOf the note when it was
    // read), the text is written only on that file system: a folder whose disk was unmounted, leaving the bare
    // mount point, gets nothing, and the write says so.
    std::optional<QString> writeOver(const FilePath& file, const QString& text, const QString& lastKnownText,
                                     std::optional<quint64> fileSystem = std::nullopt);

    // The file system the note at `file` is on (its folder's, for a note not there yet), as writeOver takes it;
    // none when neither is there.
    static std::optional<quint64> fileSystemOf(const FilePath& file);

private:
    // Writes through the core's replacement with `checks`; `refusal` is why their goAhead stopped it.
    std::optional<QString> replace(const FilePath& file, const QString& text, const sys::ReplaceChecks& checks,
                                   const std::optional<QString>& refusal);
    // What a write over `file` does right before its text takes the file's place: keeps another program's version
    // in the Trash. None when the write may go ahead, else why not.
    std::optional<QString> keepOtherVersion(const FilePath& file, const QString& lastKnownText);
    void log(const QString& line);

    std::function<std::optional<QString>(const FilePath&, const QByteArray&, QString*)> copyToTrash_;
    std::function<void(const QString&)> log_;
};

}  // namespace ombrel
