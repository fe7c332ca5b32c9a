#include "mcp-helper/SearchWarmUp.h"

#include <exception>
#include <string>
#include <vector>

#include "core/embedding/SentenceEncoder.h"
#include "core/index/EmbeddingSupport.h"
#include "core/sys/DiagnosticLog.h"

namespace ombrel::mcp {

namespace {

// Runs one step; what it raises is logged and goes no further.
template <class F>
void logFailure(F&& step) noexcept {
    try {
        step();
    } catch (const std::exception& e) {
        DiagnosticLog::log(std::string("ParvaneMCP: search warm-up failed — ") + e.what());
    } catch (...) {
        DiagnosticLog::log("ParvaneMCP: search warm-up failed — unknown error");
    }
}

}  // namespace

SearchWarmUp::Steps SearchWarmUp::stepsFor(const OpenVaults& vaults) {
    return {
        [] { return embedding::SentenceEncoder::defaultDirectory().has_value(); },
        [&vaults](std::size_t vault) { return vaults.index(vault).hasVectors(); },
        // One text through the encoder as well: its first use sets up the linear algebra library's buffers.
        [] { EmbeddingSupport::embed("search"); },
        [&vaults](std::size_t vault) {
            vaults.index(vault).warmSemanticSearch(embedding::SentenceEncoder::kDimension);
        },
        // A semantic search: it prepares the statements and sets up the scoring buffers, unless a search came
        // meanwhile and does it.
        [&vaults](std::size_t vault) {
            if (const auto vector = EmbeddingSupport::embed("search"))
                vaults.index(vault).rehearseSemanticSearch(*vector);
        },
        // A keyword search: it opens a reader with the full-text table's structures, prepares the statements and
        // loads the collation data that orders the results.
        [&vaults](std::size_t vault) {
            const VaultIndex& index = vaults.index(vault);
            // A query with hits, so that the excerpts and the order of the results are made once too: the name
            // of the note first in name order, read off the file-name index.
            std::string name = "search";
            index.read([&](const VaultStores& s) {
                s.notes().forEachFile([&](IndexedFile&& file) {
                    name = std::move(file.filename);
                    return false;
                });
            });
            index.groupedSearch(name);
        },
    };
}

SearchWarmUp::SearchWarmUp(std::size_t vaultCount, Steps steps) : vaultCount_(vaultCount), steps_(std::move(steps)) {}

SearchWarmUp::~SearchWarmUp() {
    if (thread_.joinable()) thread_.join();
}

void SearchWarmUp::start() {
    std::call_once(started_, [this] {
        {
            std::lock_guard lock(loadsMutex_);
            loadsStarted_ = true;
        }
        std::vector<std::size_t> withVectors;
        logFailure([&] {
            for (std::size_t v = 0; v < vaultCount_; ++v)
                if (steps_.hasVectors(v)) withVectors.push_back(v);
            if (!withVectors.empty() && !steps_.modelInstalled()) withVectors.clear();
        });
        if (withVectors.empty()) {
            // Nothing to load: the keyword searches, a few milliseconds, are the whole warm-up, and run here before
            // the host's first request is read, so that its first search finds the readers they set up (one set up
            // beside them would cost that search about as much as they do).
            rehearseKeywords();
            markLoaded();
            return;
        }
        busy_ = true;
        try {
            thread_ = std::thread([this, withVectors = std::move(withVectors)] { run(withVectors); });
        } catch (const std::exception& e) {
            busy_ = false;
            markLoaded();  // nothing loads: a search loads on first use
            DiagnosticLog::log(std::string("ParvaneMCP: search warm-up failed — ") + e.what());
        }
    });
}

bool SearchWarmUp::waitForLoads(std::chrono::steady_clock::time_point until) const {
    std::unique_lock lock(loadsMutex_);
    return loadsStarted_ && loadsDone_.wait_until(lock, until, [this] { return loaded_; });
}

void SearchWarmUp::markLoaded() {
    {
        std::lock_guard lock(loadsMutex_);
        loaded_ = true;
    }
    loadsDone_.notify_all();
}

void SearchWarmUp::rehearseKeywords() {
    for (std::size_t v = 0; v < vaultCount_; ++v) logFailure([&] { steps_.rehearseKeywords(v); });
}

void SearchWarmUp::run(const std::vector<std::size_t>& withVectors) {
    logFailure([&] {
        // The keyword searches beside the loads, off the thread that reads the host's requests, which would
        // otherwise wait for them to answer initialize: a search made at once waits for the loads anyway.
        std::jthread keywords([this] { rehearseKeywords(); });
        // The encoder loads beside the vectors: a search made at once needs both, and it takes longest.
        std::jthread encoder([this] { logFailure(steps_.loadEncoder); });
        for (std::size_t v : withVectors) logFailure([&] { steps_.warmVault(v); });
        encoder.join();
        keywords.join();
        markLoaded();
        for (std::size_t v : withVectors) logFailure([&] { steps_.rehearse(v); });
    });
    markLoaded();  // also when a thread could not be started
    busy_ = false;
}

}  // namespace ombrel::mcp
