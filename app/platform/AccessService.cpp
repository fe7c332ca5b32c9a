/*
 * Grants access when stat succeeds and access(2) allows reading, plus searching for a directory;
 * an empty path or failed stat is refused.
 */
#include "app/platform/AccessService.h"

#include <sys/stat.h>
#include <unistd.h>

namespace ombrel {

bool ReadabilityAccessService::startAccessing(const FilePath& path) {
    const QByteArray p = path.path().toUtf8();
    struct stat st {};
    if (path.isEmpty() || ::stat(p.constData(), &st) != 0) return false;
    const int mode = S_ISDIR(st.st_mode) ? (R_OK | X_OK) : R_OK;
    return ::access(p.constData(), mode) == 0;
}

}  // namespace ombrel
