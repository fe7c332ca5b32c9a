// What the first search_notes would otherwise load on first use, loaded as soon as the server starts serving:
// every vault's keyword search is run once (it sets up the full-text structures, the statements and the
// collation data), which is all a vault without vectors needs; and when a vault has vectors and the model is
// installed, the sentence encoder and the chunk vectors of those vaults load side by side. When something loads,
// all of it runs on threads of its own while the host's requests are read and answered, so that neither the
// answers nor the requests after them wait; when nothing does, the keyword searches (a few milliseconds) run
// before the first request is read. A server whose vaults have no vectors never loads the encoder. A search that
// comes meanwhile waits for the load it needs rather than starting another (the encoder and each vault's vectors
// load once, under their own locks); the answer to initialize may wait for the loads a moment (waitForLoads), so
// that a host's first search, sent as soon as the handshake is done, finds them done.
// Nothing is raised: a failure to warm only logs, and the search then loads on first use as before.
//
// Ownership and threads: the object owns its threads and borrows what its steps use, which must outlive it.
// start() and busy() may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "mcp-helper/OpenVaults.h"

namespace ombrel::mcp {

class SearchWarmUp {
public:
    // What warming does, one function per step; tests put their own in. `rehearseKeywords` runs for every
    // vault; `rehearse` (a semantic search) once the encoder and every vault's vectors are loaded.
    struct Steps {
        std::function<bool()> modelInstalled;
        std::function<bool(std::size_t vault)> hasVectors;
        std::function<void()> loadEncoder;
        std::function<void(std::size_t vault)> warmVault;
        std::function<void(std::size_t vault)> rehearse;
        std::function<void(std::size_t vault)> rehearseKeywords;
    };
    // The real steps over the open vaults: the process's shared encoder, and each index's semantic search.
    static Steps stepsFor(const OpenVaults& vaults);

    SearchWarmUp(std::size_t vaultCount, Steps steps);
    // Waits for a warm-up under way.
    ~SearchWarmUp();
    SearchWarmUp(const SearchWarmUp&) = delete;
    SearchWarmUp& operator=(const SearchWarmUp&) = delete;

    // Rehearses every vault's keyword search when nothing is to load; otherwise starts the whole warm-up on a
    // thread of its own and returns without waiting for any of it. Later calls do nothing.
    void start();
    // True from start() until the warm-up has finished.
    bool busy() const { return busy_; }
    // Waits until what a search needs is loaded (the keyword searches rehearsed, the encoder and the vectors in;
    // the semantic rehearsal after them is not waited for), or until `until`. True when it is loaded; false at
    // once before start().
    bool waitForLoads(std::chrono::steady_clock::time_point until) const;

private:
    void rehearseKeywords();
    void run(const std::vector<std::size_t>& withVectors);
    void markLoaded();

    std::size_t vaultCount_;
    Steps steps_;
    std::once_flag started_;
    std::atomic<bool> busy_ = false;
    mutable std::mutex loadsMutex_;
    mutable std::condition_variable loadsDone_;
    bool loadsStarted_ = false;
    bool loaded_ = false;
    std::thread thread_;
};

}  // namespace ombrel::mcp
