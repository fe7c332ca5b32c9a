// A vault folder with its index in a private HOME, and a way to put rows in place without the indexing pass.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/index/VaultIndex.h"
#include "tests/support/TempDir.h"

namespace ombrel::test {

struct IndexFixture {
    ScopedHome home;
    TempDir vault;
    std::unique_ptr<VaultIndex> index = std::make_unique<VaultIndex>(vault.path());

    // The index's database file through a pool of the test's own: rows the indexing pass would never write,
    // and checks of what the stores wrote.
    db::Pool& database() {
        if (!database_) database_ = std::make_unique<db::Pool>(index->databaseFile());
        return *database_;
    }

    std::int64_t addFile(const std::string& path, const std::string& filename, double modifiedAt = 1000.0,
                         const std::string& hash = std::string(64, 'a')) {
        return database().write([&](db::Connection& c) {
            c.execute(
                "INSERT INTO files (path, filename, content_hash, modified_at, indexed_at) VALUES (?, ?, ?, ?, ?)",
                {path, filename, hash, modifiedAt, modifiedAt + 1});
            return c.lastInsertRowId();
        });
    }
    void addTag(std::int64_t fileId, const std::string& tag, const char* source = "inline") {
        database().write([&](db::Connection& c) {
            c.execute("INSERT INTO tags (file_id, tag, line_number, source) VALUES (?, ?, 1, ?)", {fileId, tag, source});
        });
    }

private:
    std::unique_ptr<db::Pool> database_;
};

// The file names of the notes, in order.
inline std::vector<std::string> names(const std::vector<IndexedFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.filename);
    return out;
}

}  // namespace ombrel::test
