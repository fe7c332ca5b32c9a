#include "core/index/EmbeddingPass.h"

#include <algorithm>
#include <thread>

#include "core/embedding/SentenceEncoder.h"
#include "core/index/VaultIndex.h"
#include "core/sys/AtomicFile.h"
#include "core/sys/DiagnosticLog.h"
#include "core/sys/ParallelFor.h"
#include "core/sys/Unicode.h"

namespace ombrel {

namespace {

using embedding::SentenceEncoder;

// One listed file on its way through the pass.
struct PendingFile {
    FileNeedingEmbed file;
    std::vector<std::string> entries;  // file name, then chunks
    std::vector<std::optional<EmbeddingSupport::Vector>> vectors;
    std::vector<char> tried;  // per entry: embedded, or found to have no vector (not left out by a stop)
    bool readable = false;

    bool allTried() const { return std::all_of(tried.begin(), tried.end(), [](char t) { return t != 0; }); }
};

// Computes the vectors of every entry of `files` on all cores; once `stop` is stopped, no further entry.
void embedEntries(const SentenceEncoder& model, std::vector<PendingFile>& files, const std::stop_token& stop) {
    std::vector<std::pair<std::size_t, std::size_t>> jobs;  // (file, entry)
    for (std::size_t f = 0; f < files.size(); ++f) {
        files[f].vectors.resize(files[f].entries.size());
        files[f].tried.assign(files[f].entries.size(), 0);
        for (std::size_t e = 0; e < files[f].entries.size(); ++e) jobs.emplace_back(f, e);
    }
    sys::parallelFor(jobs.size(), sys::usableProcessors(), [&](std::size_t j) {
        if (stop.stop_requested()) return;
        auto [f, e] = jobs[j];
        try {
            files[f].vectors[e] = EmbeddingSupport::embed(&model, files[f].entries[e]);
        } catch (const std::exception&) {
            // no vector for this entry
        }
        files[f].tried[e] = 1;
    });
}

// Deletes vectors written by another model (or by no recorded model) and records the running one. The check
// is read first, so that a pass with nothing to change takes no write lock.
void adoptRunningModel(const VaultIndex& index) {
    const std::pair<std::string, std::int64_t> running{SentenceEncoder::kIdentity, SentenceEncoder::kDimension};
    if (index.read([](const VaultStores& s) { return s.vectors().storedEmbeddingModel(); }) == running) return;
    index.write([&](VaultStores& s) { s.vectors().adoptModel(running); });
}

}  // namespace

std::int64_t EmbeddingPass::run(const VaultIndex& index, const SentenceEncoder* model, const Progress& progress,
                                const std::stop_token& stop) {
    if (!model) return 0;
    // An index made with small pages is rewritten before more vectors go in.
    index.packPages();
    std::vector<FileNeedingEmbed> listed;
    try {
        adoptRunningModel(index);
        listed = index.read([](const VaultStores& s) { return s.vectors().filesNeedingEmbeddings(); });
    } catch (const std::exception& e) {
        DiagnosticLog::log(std::string("VaultIndex: failed to enumerate files needing embeddings — ") + e.what());
        return 0;
    }
    if (listed.empty()) return 0;

    const auto total = static_cast<std::int64_t>(listed.size());
    // Files go through in batches: the vectors of a batch are computed in parallel, then written in list order.
    const std::size_t batchEntries = 16 * std::max(1u, std::thread::hardware_concurrency());
    std::int64_t count = 0;
    for (std::size_t begin = 0; begin < listed.size() && !stop.stop_requested();) {
        std::vector<PendingFile> batch;
        std::size_t entries = 0;
        for (; begin < listed.size() && entries < batchEntries; ++begin) {
            PendingFile p{std::move(listed[begin]), {}, {}, {}, false};
            try {
                std::string text = sys::readFile(index.rootURL() + "/" + p.file.path);
                if (sys::isValidUtf8(text)) {
                    p.readable = true;
                    p.entries.push_back(p.file.filename);
                    for (auto& chunk : EmbeddingSupport::chunks(text)) p.entries.push_back(std::move(chunk));
                }
            } catch (const std::exception&) {
                // unreadable: skipped silently and listed again by the next pass
            }
            entries += p.entries.size();
            batch.push_back(std::move(p));
        }
        try {
            embedEntries(*model, batch, stop);
        } catch (const std::exception&) {
            // no threads to be had: the files stay listed for the next pass
            continue;
        }
        const std::size_t firstVisited = begin - batch.size();
        for (std::size_t i = 0; i < batch.size(); ++i) {
            PendingFile& p = batch[i];
            if (!p.readable || !p.allTried()) continue;
            std::vector<EncodedChunk> encoded;
            for (std::size_t e = 0; e < p.entries.size(); ++e)
                if (p.vectors[e])
                    encoded.push_back({static_cast<std::int64_t>(e), p.entries[e], std::move(*p.vectors[e])});
            if (encoded.empty()) continue;
            try {
                index.write([&](VaultStores& s) { s.vectors().writeEmbeddings(p.file, encoded); });
            } catch (const std::exception& e) {
                DiagnosticLog::log("VaultIndex: failed to write embeddings for " + p.file.path + " — " + e.what());
                continue;
            }
            ++count;
            if (progress) {
                try {
                    progress(static_cast<std::int64_t>(firstVisited + i + 1), total);
                } catch (...) {
                    // the caller's callback never stops the pass
                }
            }
        }
    }
    // The next process to search then reads the codes of the vectors from beside the index instead of every row.
    // A stopped pass leaves that to the next one: the program is ending, and the save would hold its exit up.
    if (count > 0 && !stop.stop_requested()) index.saveSemanticSearchCodes(SentenceEncoder::kDimension);
    DiagnosticLog::log("VaultIndex: embedded " + std::to_string(count) + "/" + std::to_string(total) + " files");
    return count;
}

}  // namespace ombrel
