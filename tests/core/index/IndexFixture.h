// A vault folder with its index in a private HOME, and a way to put rows in place without the indexing pass.
#pragma once

#include <memory>

#include "core/index/VaultIndex.h"
#include "tests/support/TempDir.h"

namespace ombrel::test {

struct IndexFixture {
    ScopedHome home;
    TempDir vault;
    std::unique_ptr<VaultIndex> index = std::make_unique<VaultIndex>(vault.path());

    std::int64_t addFile(const std::string& path, const std::string& filename, double modifiedAt = 1000.0,
                         const std::string& hash = std::string(64, 'a')) {
        return index->dbPool().write([&](db::Connection& c) {
            c.execute(
                "INSERT INTO files (path, filename, content_hash, modified_at, indexed_at) VALUES (?, ?, ?, ?, ?)",
                {path, filename, hash, modifiedAt, modifiedAt + 1});
            return c.lastInsertRowId();
        });
    }
    void addTag(std::int64_t fileId, const std::string& tag, const char* source = "inline") {
        index->dbPool().write([&](db::Connection& c) {
            c.execute("INSERT INTO tags (file_id, tag, line_number, source) VALUES (?, ?, 1, ?)", {fileId, tag, source});
        });
    }
};

}  // namespace ombrel::test
