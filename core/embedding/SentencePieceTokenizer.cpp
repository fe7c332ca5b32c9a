#include "core/embedding/SentencePieceTokenizer.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace ombrel::embedding {

namespace {

constexpr char32_t kWordBoundary = U'\u2581';

std::u32string toCodePoints(const icu::UnicodeString& s) {
    std::u32string out;
    out.reserve(static_cast<std::size_t>(s.length()));
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) out.push_back(static_cast<char32_t>(s.char32At(i)));
    return out;
}

// "\u2581" + NFKC(text) with spaces as U+2581; the empty text stays empty.
std::u32string symbolsOf(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU has no NFKC normaliser");
    icu::UnicodeString normalized =
        nfkc->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
                        status);
    if (U_FAILURE(status)) throw std::runtime_error("NFKC normalisation failed");
    std::u32string symbols = toCodePoints(normalized);
    if (symbols.empty()) return symbols;
    std::replace(symbols.begin(), symbols.end(), U' ', kWordBoundary);
    symbols.insert(symbols.begin(), kWordBoundary);
    return symbols;
}

}  // namespace

SentencePieceTokenizer::SentencePieceTokenizer(std::vector<Piece> vocabulary, int reservedCount)
    : vocabulary_(std::move(vocabulary)) {
    nodePiece_.push_back(-1);
    utf16Lengths_.reserve(vocabulary_.size());
    for (const Piece& p : vocabulary_) {
        int units = 0;
        for (char32_t c : p.text) units += c > 0xFFFF ? 2 : 1;
        utf16Lengths_.push_back(units);
    }
    for (std::size_t id = static_cast<std::size_t>(std::max(reservedCount, 0)); id < vocabulary_.size(); ++id)
        insert(vocabulary_[id].text, static_cast<std::int32_t>(id));
}

SentencePieceTokenizer SentencePieceTokenizer::fromJsonFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_array() || json.empty()) throw std::runtime_error("not a vocabulary: " + path);
    std::vector<Piece> pieces;
    pieces.reserve(json.size());
    for (const auto& entry : json) {
        if (!entry.is_array() || entry.empty() || !entry[0].is_string())
            throw std::runtime_error("bad vocabulary entry in " + path);
        auto text = entry[0].get<std::string>();
        Piece p{toCodePoints(icu::UnicodeString::fromUTF8(text)), 0};
        if (entry.size() > 1 && entry[1].is_number()) p.score = entry[1].get<double>();
        pieces.push_back(std::move(p));
    }
    return SentencePieceTokenizer(std::move(pieces));
}

void SentencePieceTokenizer::insert(const std::u32string& piece, std::int32_t id) {
    if (piece.empty()) return;
    std::int32_t node = 0;
    for (char32_t c : piece) {
        auto key = (static_cast<std::uint64_t>(node) << 21) | c;
        auto [it, added] = edges_.try_emplace(key, static_cast<std::int32_t>(nodePiece_.size()));
        if (added) nodePiece_.push_back(-1);
        node = it->second;
    }
    nodePiece_[static_cast<std::size_t>(node)] = id;  // a repeated piece keeps its last id
}

void SentencePieceTokenizer::matchesAt(const std::u32string& symbols, std::size_t start,
                                       std::vector<Match>& out) const {
    out.clear();
    std::int32_t node = 0;
    for (std::size_t i = start; i < symbols.size(); ++i) {
        auto it = edges_.find((static_cast<std::uint64_t>(node) << 21) | symbols[i]);
        if (it == edges_.end()) break;
        node = it->second;
        if (std::int32_t id = nodePiece_[static_cast<std::size_t>(node)]; id >= 0)
            out.push_back({id, static_cast<int>(i - start + 1)});
    }
    if (out.empty()) out.push_back({0, 1});  // unknown code point, scored 0
}

std::vector<std::int32_t> SentencePieceTokenizer::encode(std::string_view text) const {
    const std::u32string symbols = symbolsOf(text);
    const std::size_t n = symbols.size();
    std::vector<double> best(n + 1, 0.0);
    std::vector<std::int32_t> words(n + 1, 0);
    // Candidates grouped by end position, each group in ascending start order.
    std::vector<std::vector<std::pair<std::size_t, Match>>> endingAt(n + 1);
    std::vector<Match> matches;
    for (std::size_t start = 0; start < n; ++start) {
        matchesAt(symbols, start, matches);
        for (const Match& m : matches) endingAt[start + static_cast<std::size_t>(m.length)].push_back({start, m});
    }
    for (std::size_t end = 1; end <= n; ++end) {
        for (const auto& [start, m] : endingAt[end]) {
            double pieceScore = m.id == 0 ? 0.0 : vocabulary_[static_cast<std::size_t>(m.id)].score;
            double score = pieceScore + best[start];
            // The reference treats 0 as "unset", so a later candidate always replaces a 0; ties go to it too.
            if (best[end] == 0 || score >= best[end]) {
                best[end] = score;
                words[end] = m.id;
            }
        }
    }
    std::vector<std::int32_t> ids;
    for (long long at = static_cast<long long>(n); at > 0;) {
        std::int32_t id = words[static_cast<std::size_t>(at)];
        if (!(id == 0 && !ids.empty() && ids.back() == 0)) ids.push_back(id);
        at -= std::max(utf16Lengths_[static_cast<std::size_t>(id)], 1);
    }
    std::reverse(ids.begin(), ids.end());
    return ids;
}

}  // namespace ombrel::embedding
