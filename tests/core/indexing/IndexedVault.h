// A vault folder with its own index in temporary folders, under a private HOME.
#pragma once

#include <string>
#include <vector>

#include "core/index/VaultIndex.h"
#include "tests/support/TempDir.h"

namespace ombrel::test {

struct IndexedVault {
    ScopedHome home;
    TempDir vault;
    TempDir indexes;
    VaultIndex index{vault.path(), indexes.path()};

    void pass(bool includeHidden = false) { index.indexAllFiles(includeHidden); }

    // The first column of every row, as text ("NULL" for NULL).
    std::vector<std::string> column(std::string_view sql, db::Args args = {}) {
        std::vector<std::string> out;
        index.dbPool().read([&](db::Connection& c) {
            c.forEach(sql, args, [&](const db::Row& r) { out.push_back(r.isNull(0) ? "NULL" : r.text(0)); });
        });
        return out;
    }

    std::int64_t idOf(const std::string& relativePath) {
        auto f = index.fileAtPath(relativePath);
        return f ? f->id : -1;
    }
};

}  // namespace ombrel::test
