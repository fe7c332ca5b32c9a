// What the search benchmarks share: the queries they time and the chunk vectors they search.
#pragma once

#include <string>
#include <vector>

namespace ombrel {
class VaultIndex;
}

namespace ombrel::bench {

// 50 words of the index's own vocabulary: 30 rare ones (in 1 to 20 notes) and 20 common ones, spread over
// the alphabet.
std::vector<std::string> searchQueries(const VaultIndex& index);

// Writes chunk rows for every note the embedding pass would embed (same chunks, texts, hashes and blobs),
// with a pseudo-random unit vector per chunk, seeded by the note's id and the chunk's index. Embedding a large
// generated vault with the model takes about an hour, and a search reads and scores every stored vector
// whatever its values.
void writePseudoRandomVectors(const VaultIndex& index);

}  // namespace ombrel::bench
