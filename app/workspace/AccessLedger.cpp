#include "app/workspace/AccessLedger.h"

namespace ombrel {

AccessLedger::~AccessLedger() {
    for (const FilePath& accessed : std::as_const(accessed_)) access_->stopAccessing(accessed);
}

bool AccessLedger::isCoveredByAccess(const FilePath& path) const {
    const QString& target = path.path();
    for (const FilePath& accessed : accessed_) {
        if (target == accessed.path() || target.startsWith(accessed.path() + u'/')) return true;
    }
    return false;
}

bool AccessLedger::start(const FilePath& path) {
    if (!access_->startAccessing(path)) return false;
    accessed_.insert(path);
    return true;
}

void AccessLedger::stop(const FilePath& path) {
    if (accessed_.remove(path)) access_->stopAccessing(path);
}

}  // namespace ombrel
