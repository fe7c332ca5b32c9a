// Sentence embeddings of note text: the process-wide encoder, text chunking, vector normalisation and the
// stored float blobs.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::embedding {
class SentenceEncoder;
}

namespace ombrel::EmbeddingSupport {

using Vector = std::vector<float>;

// The English sentence encoder, loaded on first use (once per process, thread-safe) from the folder
// "embedding-model" beside the program or the build tree's copy; null when the model files are absent. It is
// never destroyed, so that a thread still embedding when the process exits never uses a freed encoder.
const embedding::SentenceEncoder* sharedModel();

// The unit vector of `text` trimmed of white space and line breaks; none without a model or for an empty text.
std::optional<Vector> embed(std::string_view text);
// The same with a given encoder (null: no model).
std::optional<Vector> embed(const embedding::SentenceEncoder* model, std::string_view text);

// `v` divided by its length (squares summed in float, in order); unchanged when the length is 0.
Vector normalized(Vector v);

// The file name is not part of it: the text without front matter, split at blank lines ("\n\n"), each piece
// trimmed and cut to 512 user-perceived characters, empty pieces dropped.
std::vector<std::string> chunks(std::string_view text);

// A stored blob as floats: one per whole group of 4 bytes, copied byte for byte (little-endian on disk).
Vector floats(std::span<const std::byte> blob);
// The stored blob of a vector: 4 bytes per float, no header.
std::span<const std::byte> bytes(const Vector& v);

// Sum of q[i] * v[i] over the common length, accumulated in float in index order (0 for no common length).
float score(std::span<const float> q, std::span<const float> v);

}  // namespace ombrel::EmbeddingSupport
