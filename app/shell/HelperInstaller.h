// Keeps the installed ParvaneMCP (DATA_ROOT/Parvane/ParvaneMCP, where MCP host entries point) byte for byte
// equal to the one shipped beside the app. The copy is replaced atomically, so an MCP host never finds the
// path missing or half written; nothing is reported, and the next launch tries again.
//
// The helper is tens of megabytes: with a stamp file the two copies are read and compared only when one of them
// changed (size, times, inode or device) since the stamp recorded them as equal, and the launch runs the check on
// a thread of its own, after the window.
#pragma once

#include <QString>
#include <QStringList>

namespace ombrel {

class HelperInstaller {
public:
    HelperInstaller() = delete;

    enum class Outcome {
        noSource,      // no shipped helper: nothing happens, not even the folder creation
        noDestination, // no home folder
        unchanged,     // equal bytes and mode 0755 (or neither side readable)
        modeFixed,     // equal bytes, the mode was not 0755
        installed,     // written anew
        failed,
    };

    // Where a build or an installation puts the helper next to the app: beside the executable, then
    // ../lib/ombrel.
    static QStringList shippedHelperCandidates(const QString& applicationDirPath);
    // DATA_ROOT/Parvane/ParvaneMCP; empty without a home folder.
    static QString installedHelperPath();
    // The app's record of the last pair found equal: DATA_ROOT/<bundle id>/helper-install.json; empty without a
    // home folder.
    static QString installStampPath();

    // The first existing file of `candidates` is installed at `destination`. With a `stamp` path, a pair the
    // stamp recorded as equal and unchanged since is left alone without reading either file, and every check
    // that compared the bytes records the pair anew. Never throws.
    static Outcome install(const QStringList& candidates, const QString& destination, const QString& stamp = {});
};

}  // namespace ombrel
