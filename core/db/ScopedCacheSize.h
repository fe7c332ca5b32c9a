// A connection's page cache set to another size for the length of a scope, then put back as it was. Only
// speed and memory depend on it, so a size that cannot be read or set leaves the connection unchanged.
#pragma once

#include <cstdint>
#include <optional>

#include "core/db/Connection.h"

namespace ombrel::db {

class ScopedCacheSize {
public:
    ScopedCacheSize(Connection& c, std::int64_t kibibytes);
    ~ScopedCacheSize();
    ScopedCacheSize(const ScopedCacheSize&) = delete;
    ScopedCacheSize& operator=(const ScopedCacheSize&) = delete;

private:
    Connection& c_;
    std::optional<std::int64_t> previous_;  // none when the size was not changed
};

}  // namespace ombrel::db
