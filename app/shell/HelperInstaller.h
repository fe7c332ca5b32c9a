// Keeps the installed ParvaneMCP (DATA_ROOT/Parvane/ParvaneMCP, where MCP host entries point) byte for byte
// equal to the one shipped beside the app. The copy is replaced atomically, so an MCP host never finds the
// path missing or half written; nothing is reported, and the next launch tries again.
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

    // The first existing file of `candidates` is installed at `destination`. Never throws.
    static Outcome install(const QStringList& candidates, const QString& destination);
};

}  // namespace ombrel
