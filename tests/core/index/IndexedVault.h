// A vault folder with its own index in temporary folders, under a private HOME.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/index/FileStatRecord.h"
#include "core/index/VaultIndex.h"
#include "core/sys/Clock.h"
#include "tests/support/TempDir.h"

namespace ombrel::test {

// Moves core's clock (sys::setClockForTesting) just past the window in which the indexing pass distrusts a file's
// times, for everything written so far, instead of waiting for the real clock to get there. The file system
// stamps files from the real clock, so the moved clock never runs behind it: it reads the later of the two. It
// returns once the file system's coarse clock has passed the moment it took, so that what is written afterwards
// lies inside the window again, as it would after a real wait. The test's fixture sets the real clock back.
inline void outlastTheRecordWindow() {
    const auto realNs = [](clockid_t clock) {
        timespec now{};
        ::clock_gettime(clock, &now);
        return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
    };
    // Every time stamped so far is at or before `taken`; a moment 1 ms later stays clear of the rounding of a
    // clock read as seconds in a double.
    const std::int64_t taken = realNs(CLOCK_REALTIME) + 1'000'000;
    const double movedTo = static_cast<double>(taken + FileStatRecord::kSettleNs) / 1e9;
    sys::setClockForTesting([movedTo, realNs] {
        return std::max(movedTo, static_cast<double>(realNs(CLOCK_REALTIME)) / 1e9);
    });
    // A few milliseconds at most: the coarse clock moves on every tick.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (realNs(CLOCK_REALTIME_COARSE) <= taken + 1'000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

struct IndexedVault {
    ~IndexedVault() { sys::setClockForTesting({}); }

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
