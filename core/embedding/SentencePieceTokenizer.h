// The encoder's tokenizer: SentencePiece-unigram segmentation (best-scoring split by Viterbi) over the
// model's scored vocabulary. It reproduces the model's own reference tokenizer id for id, including its
// quirks (ties go to the later start, unknown code points become id 0 and runs of them collapse).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ombrel::embedding {

class SentencePieceTokenizer {
public:
    struct Piece {
        std::u32string text;
        double score = 0;  // log-probability; a missing score counts as 0
    };

    // Ids 0 .. reservedCount-1 are never produced by segmentation (0 stands for an unknown code point).
    explicit SentencePieceTokenizer(std::vector<Piece> vocabulary, int reservedCount = 6);
    // Reads the model's vocab.json: an array of [piece, score] pairs. Throws std::runtime_error when invalid.
    static SentencePieceTokenizer fromJsonFile(const std::string& path);

    // Token ids of `text` (UTF-8): NFKC-normalised, prefixed with U+2581 and with every space replaced by it.
    std::vector<std::int32_t> encode(std::string_view text) const;

    std::size_t vocabularySize() const { return vocabulary_.size(); }

private:
    struct Match {
        std::int32_t id;
        int length;  // in code points
    };
    void insert(const std::u32string& piece, std::int32_t id);
    // Every vocabulary piece that starts at symbols[start], shortest first.
    void matchesAt(const std::u32string& symbols, std::size_t start, std::vector<Match>& out) const;

    std::vector<Piece> vocabulary_;
    std::vector<int> utf16Lengths_;  // the reference steps back by the piece's UTF-16 length
    // Trie edges: (node << 21 | code point) -> child node; node 0 is the root.
    std::unordered_map<std::uint64_t, std::int32_t> edges_;
    std::vector<std::int32_t> nodePiece_;  // piece id ending at a node, or -1
};

}  // namespace ombrel::embedding
