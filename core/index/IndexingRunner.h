// Runs the indexing passes of one vault, one at a time: a request made while a pass runs joins the one pass
// waiting after it (its scope merged with the others', its include-hidden flag the latest), so a burst of
// requests during a long pass costs one more pass. A waiting pass holds no thread: it is handed to the
// background pool (sys::BackgroundPool) when the running one ends; one that starts there while the pool's jobs
// are asked to stop (sys::BackgroundPool::stopJobs, the app's quit) ends at once without running, and whoever
// waits for it is told so. Reading files happens outside the write
// transaction, so an older read must never commit after a newer one; one pass at a time sees to that.
//
// One runner per database file for the whole process; any thread may call it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/index/IndexingPass.h"

namespace ombrel {

class IndexingRunner {
public:
    // What a pass gives back: none when it succeeded, or why it failed.
    using Outcome = std::optional<std::string>;
    // Runs one pass with the include-hidden flag and the scope it is given.
    using Pass = std::function<Outcome(bool includeHidden, const PassScope& scope)>;

    // The runner of the vault whose database lies at `databasePath`.
    static IndexingRunner& forDatabase(const std::string& databasePath);

    // Queues a pass and returns at once. `done` runs on a pool thread once a pass that started after this call
    // has ended. `pass` must not throw.
    void request(bool includeHidden, const PassScope& scope, Pass pass, std::function<void()> done);
    // Returns once a pass that started after this call has ended, with that pass's outcome: runs it on this
    // thread when none is running, else waits for the one it joins, and fails when that one failed.
    Outcome run(bool includeHidden, const PassScope& scope, const Pass& pass);

    // Callers of run waiting for a pass to start or end (for tests).
    int waitingCallers();

private:
    struct Waiting {
        std::uint64_t number = 0;  // which pass it is, counted from 1
        bool includeHidden = false;
        PassScope scope;
        Pass pass;
        std::vector<std::function<void()>> done;
    };

    void join(bool includeHidden, const PassScope& scope, Pass pass, std::function<void()> done);
    // Runs `batch` on this thread (unless `stop` is stopped), then hands the waiting pass, if any, to the pool.
    Outcome execute(Waiting batch, const std::stop_token& stop = {});
    void startOnPool(Waiting batch);

    std::mutex mutex_;
    std::condition_variable finished_;
    bool running_ = false;
    std::uint64_t started_ = 0;   // passes started so far
    std::uint64_t finishedCount_ = 0;
    std::optional<Waiting> waiting_;
    int waitingCallers_ = 0;
    // The outcomes callers of run wait for, by pass number: how many still wait, and the outcome once known.
    std::map<std::uint64_t, std::pair<int, Outcome>> awaited_;
};

}  // namespace ombrel
