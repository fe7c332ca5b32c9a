/*
 * Picks one folder of web library files and lists which of the served names exist in it; both
 * answers are kept in function statics, so files added later go unnoticed until a restart.
 */
#include "app/preview/WebLibraries.h"

#include "app/platform/CoreConversions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace ombrel {
namespace {

bool holdsAnyLibrary(const QString& folder) {
    for (const std::string& name : markdown::web::servedLibraryFiles())
        if (QFileInfo(folder + QLatin1Char('/') + toQString(name)).isFile()) return true;
    return false;
}

}  // namespace

QString webLibraryFolder() {
    static const QString folder = [] {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/web");
        // One file is enough: a partly filled folder here wins over a complete build folder, and
        // the two are never merged.
        if (holdsAnyLibrary(beside)) return beside;
#ifdef OMBREL_WEB_LIBRARIES_BUILD_DIR
        const QString built = QStringLiteral(OMBREL_WEB_LIBRARIES_BUILD_DIR);
        if (holdsAnyLibrary(built)) return built;
#endif
        return QString();
    }();
    return folder;
}

const markdown::LibraryFiles& presentWebLibraries() {
    static const markdown::LibraryFiles present = [] {
        markdown::LibraryFiles files;
        const QString folder = webLibraryFolder();
        // Without this return, an empty folder would turn each name into a path at the file
        // system's root.
        if (folder.isEmpty()) return files;
        for (const std::string& name : markdown::web::servedLibraryFiles())
            if (QFileInfo(folder + QLatin1Char('/') + toQString(name)).isFile()) files.insert(name);
        return files;
    }();
    return present;
}

}  // namespace ombrel
