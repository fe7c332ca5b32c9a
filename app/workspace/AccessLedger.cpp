/*
 * Records each path whose access was granted, so that coverage checks, stopping and the destructor
 * act on those alone.
 */
#include "app/workspace/AccessLedger.h"

#include <algorithm>

namespace ombrel {

AccessLedger::~AccessLedger() {
    for (const FilePath& accessed : std::as_const(accessed_)) access_->stopAccessing(accessed);
}

bool AccessLedger::isCoveredByAccess(const FilePath& path) const {
    return std::ranges::any_of(accessed_, [&](const FilePath& accessed) { return path.isAtOrBelow(accessed); });
}

bool AccessLedger::start(const FilePath& path) {
    if (!access_->startAccessing(path)) return false;
    accessed_.insert(path);
    return true;
}

void AccessLedger::stop(const FilePath& path) {
    // Removal succeeds only while the path is recorded, so a repeated stop does nothing.
    if (accessed_.remove(path)) access_->stopAccessing(path);
}

}  // namespace ombrel
