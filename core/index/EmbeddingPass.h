// The embedding pass of a vault index: brings the stored chunk vectors in line with the content hashes of the
// last indexing pass. Each listed note is cut into its entries (its file name, then its paragraphs), the
// entries of a batch of notes are embedded on every core, and each note's vectors are written in a write
// transaction of its own, so a concurrent search sees either all old or all new vectors of a note.
//
// Threads: runs on the caller's thread (and helper threads it starts and joins); the app runs it on a
// background task. Several passes of one vault may run at once: the index's writer serializes their writes.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>

namespace ombrel::embedding {
class SentenceEncoder;
}

namespace ombrel {

class VaultIndex;

struct EmbeddingPass {
    using Progress = std::function<void(std::int64_t visited, std::int64_t total)>;

    // Returns the number of notes whose vectors were written; 0 without a model (null). Never throws: a failed
    // listing is logged and gives 0, a failed write is logged and the pass goes on; a note that cannot be read
    // as UTF-8, or none of whose entries yields a vector, is skipped silently and listed again next time.
    // Vectors of another model are deleted first. `progress`, when given, is called after each written note
    // with (position in the list, length of the list); what it throws is ignored. Once `stop` is stopped (the
    // program is ending) the pass ends after the entry each thread is embedding: notes whose entries were all
    // embedded before are written, no note is written in part, and the rest stay listed for the next pass. A pass
    // that wrote vectors and was not stopped saves the semantic search's codes beside the index before it ends
    // (VaultIndex::saveSemanticSearchCodes), so that the next process's first search reads them from there instead
    // of every stored vector.
    static std::int64_t run(const VaultIndex& index, const embedding::SentenceEncoder* model, const Progress& progress,
                            const std::stop_token& stop = {});
};

}  // namespace ombrel
