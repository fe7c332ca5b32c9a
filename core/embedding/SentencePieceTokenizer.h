// The encoder's tokenizer: SentencePiece-unigram segmentation (best-scoring split by Viterbi) over the
// model's scored vocabulary. It reproduces the model's own reference tokenizer id for id, including its
// quirks (ties go to the later start, unknown code points become id 0 and runs of them collapse).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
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

    std::size_t vocabularySize() const { return scores_.size(); }

private:
    struct Match {
        std::int32_t id;
        int length;  // in code points
    };
    // Every vocabulary piece that starts at symbols[start], shortest first.
    void matchesAt(const std::u32string& symbols, std::size_t start, std::vector<Match>& out) const;

    std::vector<std::u32string> texts_;
    std::vector<double> scores_;
    std::vector<int> utf16Lengths_;  // the reference steps back by the piece's UTF-16 length
    // The ids of the pieces that segmentation may produce, in order of their text (a repeated text by id, the
    // last of which counts). The pieces that start with a given prefix are then one run of it, narrowed one
    // symbol at a time, which is all a lookup needs: a trie of its own took most of the time a fresh process
    // spent loading the vocabulary.
    std::vector<std::int32_t> sorted_;
};

}  // namespace ombrel::embedding
