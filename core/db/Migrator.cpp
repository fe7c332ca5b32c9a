/*
 * Brings a database up to the registered list of migrations by comparing identifiers with those
 * stored in a table. A read transaction first checks whether anything is missing; only then does a
 * write transaction create the table, read the record again and apply the rest.
 */
#include "core/db/Migrator.h"

#include <algorithm>
#include <exception>
#include <set>

namespace ombrel::db {

namespace {
bool tableExists(Connection& c) {
    return c.scalarInteger("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {Migrator::kTable})
        .has_value();
}
}  // namespace

void Migrator::registerMigration(std::string identifier, std::function<void(Connection&)> apply) {
    migrations_.push_back({std::move(identifier), std::move(apply)});
}

std::vector<std::string> Migrator::appliedMigrations(Connection& c) {
    std::vector<std::string> out;
    // A fresh database has no such table, and selecting from it would throw, so it counts as
    // nothing applied.
    if (!tableExists(c)) return out;
    c.forEach("SELECT identifier FROM schema_migrations ORDER BY rowid", {},
              [&](const Row& r) { out.push_back(r.text(0)); });
    return out;
}

bool Migrator::allRecorded(Pool& pool) const {
    return pool.read([&](Connection& c) {
        auto applied = appliedMigrations(c);
        std::set<std::string> have(applied.begin(), applied.end());
        // Extra recorded identifiers do not matter: with a and b registered, a record of a, b, c
        // passes.
        return std::all_of(migrations_.begin(), migrations_.end(),
                           [&](const Migration& m) { return have.count(m.identifier) > 0; });
    });
}

void Migrator::migrate(Pool& pool) const {
    // An up-to-date database is opened without taking the write lock or touching the schema.
    if (allRecorded(pool)) return;

    std::exception_ptr failure;
    pool.write([&](Connection& c) {
        c.execute("CREATE TABLE IF NOT EXISTS schema_migrations (identifier TEXT PRIMARY KEY NOT NULL)");
        // Read again under the write lock, since another process may have migrated after the first
        // check.
        auto applied = appliedMigrations(c);
        std::set<std::string> have(applied.begin(), applied.end());
        for (const Migration& m : migrations_) {
            if (have.count(m.identifier)) continue;
            c.execute("SAVEPOINT migration");
            try {
                m.apply(c);
                c.execute("INSERT INTO schema_migrations (identifier) VALUES (?)", {m.identifier});
                c.execute("RELEASE migration");
            } catch (...) {
                c.execute("ROLLBACK TO migration");
                // ROLLBACK TO undoes the changes but keeps the savepoint open; RELEASE removes it.
                c.execute("RELEASE migration");
                failure = std::current_exception();
                return;  // commit what was applied before the failing migration
            }
        }
    });
    // Thrown only after the commit, because an exception leaving the block would roll back the
    // earlier migrations too.
    if (failure) std::rethrow_exception(failure);
}

}  // namespace ombrel::db
