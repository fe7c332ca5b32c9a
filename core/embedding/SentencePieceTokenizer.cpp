#include "core/embedding/SentencePieceTokenizer.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "core/sys/AtomicFile.h"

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

SentencePieceTokenizer::SentencePieceTokenizer(std::vector<Piece> vocabulary, int reservedCount) {
    texts_.reserve(vocabulary.size());
    scores_.reserve(vocabulary.size());
    utf16Lengths_.reserve(vocabulary.size());
    for (Piece& p : vocabulary) {
        int units = 0;
        for (char32_t c : p.text) units += c > 0xFFFF ? 2 : 1;
        utf16Lengths_.push_back(units);
        scores_.push_back(p.score);
        texts_.push_back(std::move(p.text));
    }
    for (std::size_t id = static_cast<std::size_t>(std::max(reservedCount, 0)); id < texts_.size(); ++id)
        if (!texts_[id].empty()) sorted_.push_back(static_cast<std::int32_t>(id));
    std::sort(sorted_.begin(), sorted_.end(), [&](std::int32_t a, std::int32_t b) {
        const auto& x = texts_[static_cast<std::size_t>(a)];
        const auto& y = texts_[static_cast<std::size_t>(b)];
        return x != y ? x < y : a < b;
    });
}

namespace {

// Reads vocab.json's [piece, score] pairs straight into pieces, without building the document first.
class VocabularyReader : public nlohmann::json_sax<nlohmann::json> {
public:
    std::vector<SentencePieceTokenizer::Piece> pieces;
    bool notVocabulary = false;  // not JSON, or not an array
    bool badEntry = false;       // an entry that is not an array beginning with a string

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t v) override { return number(static_cast<double>(v)); }
    bool number_unsigned(number_unsigned_t v) override { return number(static_cast<double>(v)); }
    bool number_float(number_float_t v, const string_t&) override { return number(v); }
    bool string(string_t& text) override {
        if (depth_ == 2 && element_ == 0) {
            // The parser let only well-formed UTF-8 through.
            std::u32string& out = pieces.back().text;
            out.reserve(text.size());
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
            const auto length = static_cast<std::int32_t>(text.size());
            for (std::int32_t i = 0; i < length;) {
                UChar32 c;
                U8_NEXT(bytes, i, length, c);
                out.push_back(static_cast<char32_t>(c));
            }
            named_ = true;
        }
        return value();
    }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(false); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        notVocabulary = true;
        return false;
    }

private:
    // A value at the current depth: at depth 1 only entries (arrays) belong; in an entry, its elements count.
    bool value() {
        if (depth_ <= 1) return fail();
        if (depth_ == 2) ++element_;
        return true;
    }
    bool number(double v) {
        if (depth_ == 2 && element_ == 1) pieces.back().score = v;
        return value();
    }
    bool open(bool array) {
        if (depth_ == 0 && !array) return fail();
        if (depth_ == 1) {
            if (!array) return fail();
            pieces.emplace_back();
            element_ = 0;
            named_ = false;
        } else if (depth_ == 2) {
            ++element_;
        }
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        if (depth_ == 1 && !named_) return fail();  // an empty entry, or one that does not begin with a string
        return true;
    }
    bool fail() {
        (depth_ == 0 ? notVocabulary : badEntry) = true;
        return false;
    }
    int depth_ = 0;
    std::size_t element_ = 0;
    bool named_ = false;
};

}  // namespace

SentencePieceTokenizer SentencePieceTokenizer::fromJsonFile(const std::string& path) {
    // Read whole and parsed as it goes: a stream parsed into a document took most of a fresh process's wait
    // for its first search.
    std::string text;
    try {
        text = sys::readFile(path);
    } catch (const std::system_error&) {
        throw std::runtime_error("cannot read " + path);
    }
    VocabularyReader reader;
    nlohmann::json::sax_parse(text, &reader);
    if (reader.badEntry) throw std::runtime_error("bad vocabulary entry in " + path);
    if (reader.notVocabulary || reader.pieces.empty()) throw std::runtime_error("not a vocabulary: " + path);
    return SentencePieceTokenizer(std::move(reader.pieces));
}

void SentencePieceTokenizer::matchesAt(const std::u32string& symbols, std::size_t start,
                                       std::vector<Match>& out) const {
    out.clear();
    // [first, last) holds the pieces that begin with symbols[start, i): those exactly that long come first, then
    // the longer ones by their next symbol.
    auto first = sorted_.begin(), last = sorted_.end();
    for (std::size_t i = start; i < symbols.size() && first != last; ++i) {
        const std::size_t depth = i - start;
        const char32_t c = symbols[i];
        first = std::lower_bound(first, last, c, [&](std::int32_t id, char32_t symbol) {
            const auto& text = texts_[static_cast<std::size_t>(id)];
            return text.size() <= depth || text[depth] < symbol;
        });
        last = std::upper_bound(first, last, c, [&](char32_t symbol, std::int32_t id) {
            const auto& text = texts_[static_cast<std::size_t>(id)];
            return text.size() > depth && symbol < text[depth];
        });
        auto exact = first;
        while (exact != last && texts_[static_cast<std::size_t>(*exact)].size() == depth + 1) ++exact;
        if (exact != first) out.push_back({*(exact - 1), static_cast<int>(depth + 1)});  // a repeated piece: its last id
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
            double pieceScore = m.id == 0 ? 0.0 : scores_[static_cast<std::size_t>(m.id)];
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
