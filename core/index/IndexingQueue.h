// Serialises the indexing passes of one vault: at most one runs and one waits, and every request made while
// a pass runs joins the waiting one. Reading files now happens outside the write transaction, so an older
// read must never commit after a newer one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace ombrel {

class IndexingQueue {
public:
    // The queue of the vault whose database lies at `databasePath`; one per database for the whole process.
    static IndexingQueue& forDatabase(const std::string& databasePath);

    // What a pass gives back: none when it succeeded, or why it failed.
    using Outcome = std::optional<std::string>;

    // Returns once a pass that started after this call has finished, with that pass's outcome: a request that
    // joined a failed pass fails with it. `pass` receives the include-hidden flag of the latest request that
    // joined it.
    Outcome run(bool includeHidden, const std::function<Outcome(bool includeHidden)>& pass);

    // Callers waiting for a pass to start or finish (for tests).
    int waitingCallers();

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool running_ = false;
    std::uint64_t started_ = 0;    // number of the last pass started
    std::uint64_t completed_ = 0;  // number of the last pass finished
    Outcome lastOutcome_;          // that pass's
    bool waitingIncludesHidden_ = false;
    int waitingCallers_ = 0;
};

}  // namespace ombrel
