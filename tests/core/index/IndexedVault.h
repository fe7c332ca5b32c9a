// A vault folder with its own index in temporary folders, under a private HOME.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/index/FileStatRecord.h"
#include "core/index/VaultIndex.h"
#include "tests/support/TempDir.h"

namespace ombrel::test {

// Lets the real-time clock move past the window in which the indexing pass distrusts a file's times, for
// everything written so far.
inline void outlastTheRecordWindow() {
    const auto now = [] { return std::chrono::system_clock::now().time_since_epoch(); };
    const auto until = now() + std::chrono::nanoseconds(FileStatRecord::kSettleNs) + std::chrono::milliseconds(200);
    while (now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

struct IndexedVault {
    ScopedHome home;
    TempDir vault;
    TempDir indexes;
    VaultIndex index{vault.path(), indexes.path()};

    void pass(bool includeHidden = false) { index.indexAllFiles(includeHidden); }

    // The index's database file through a pool of the test's own, for statements no store runs.
    db::Pool& database() {
        if (!database_) database_ = std::make_unique<db::Pool>(index.databaseFile());
        return *database_;
    }

    // The first column of every row, as text ("NULL" for NULL).
    std::vector<std::string> column(std::string_view sql, db::Args args = {}) {
        std::vector<std::string> out;
        database().read([&](db::Connection& c) {
            c.forEach(sql, args, [&](const db::Row& r) { out.push_back(r.isNull(0) ? "NULL" : r.text(0)); });
        });
        return out;
    }

    std::int64_t idOf(const std::string& relativePath) {
        auto f = index.fileAtPath(relativePath);
        return f ? f->id : -1;
    }

private:
    std::unique_ptr<db::Pool> database_;
};

}  // namespace ombrel::test
