// The schema of a vault's index database: the migrations both programs register, in the same order, so that
// whichever opens a vault first creates it and the other finds it complete.
#pragma once

namespace ombrel::db {
class Pool;
}

namespace ombrel {

struct IndexSchema {
    // Registers the migrations "v1" to "v5_file_categories_manual", then our own additions, and applies every
    // one the database has not recorded yet, in order. Raises the first failing statement's error; a failed
    // migration leaves nothing of itself behind. Call from any thread before the pool is shared.
    static void migrate(db::Pool& pool);
};

}  // namespace ombrel
