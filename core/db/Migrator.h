// Applies named schema migrations once each, in order, recording them in the database itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/db/Pool.h"

namespace ombrel::db {

class Migrator {
public:
    // The bookkeeping table; both programs read and write the same record.
    static constexpr const char* kTable = "schema_migrations";

    void registerMigration(std::string identifier, std::function<void(Connection&)> apply);

    // Applies every registered migration the database has not recorded yet, in registration order.
    // Reading the record and applying what is missing happen inside one immediate transaction, so two processes
    // opening a fresh database at once never apply a migration twice. Each migration runs in a savepoint of its
    // own: a failing one leaves nothing behind, the ones before it stay recorded, and its error is rethrown.
    void migrate(Pool& pool) const;

    // The identifiers recorded in the database, oldest first.
    static std::vector<std::string> appliedMigrations(Connection& c);

private:
    struct Migration {
        std::string identifier;
        std::function<void(Connection&)> apply;
    };
    bool allRecorded(Pool& pool) const;
    std::vector<Migration> migrations_;
};

}  // namespace ombrel::db
