#include "core/db/ScopedCacheSize.h"

#include <string>

namespace ombrel::db {

ScopedCacheSize::ScopedCacheSize(Connection& c, std::int64_t kibibytes) : c_(c) {
    try {
        const auto previous = c_.scalarInteger("PRAGMA cache_size");
        if (!previous) return;
        c_.execute("PRAGMA cache_size = " + std::to_string(-kibibytes));  // negative: a size in KiB
        previous_ = previous;
    } catch (const DbError&) {
        // The usual cache stays.
    }
}

ScopedCacheSize::~ScopedCacheSize() {
    if (!previous_) return;
    try {
        c_.execute("PRAGMA cache_size = " + std::to_string(*previous_));
    } catch (const DbError&) {
        // The connection keeps this size; later reads are only faster or slower for it.
    }
}

}  // namespace ombrel::db
