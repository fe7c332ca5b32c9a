/*
 * Turns note text into unit vectors and compares them. A text is cut by chunks, and embed trims a
 * piece, runs the encoder and normalises the result; bytes and floats take a vector to its stored
 * blob and back. Because the vectors have length 1, the dot product in score is their cosine
 * similarity. The only shared state is the encoder, loaded by the first call of sharedModel.
 */
#include "core/index/EmbeddingSupport.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/embedding/SentenceEncoder.h"
#include "core/sys/Text.h"
#include "core/sys/Unicode.h"

namespace ombrel::EmbeddingSupport {

static_assert(std::endian::native == std::endian::little, "stored vectors are little-endian floats");

namespace {

constexpr std::size_t kMaxChunkCharacters = 512;

// The result is kept for the life of the process, so after a failed load model files added later
// are not noticed until a restart.
std::unique_ptr<embedding::SentenceEncoder> loadSharedModel() {
    auto directory = embedding::SentenceEncoder::defaultDirectory();
    if (!directory) return nullptr;
    try {
        return std::make_unique<embedding::SentenceEncoder>(*directory);
    } catch (const std::exception&) {
        return nullptr;  // unreadable model files count as no model
    }
}

}  // namespace

const embedding::SentenceEncoder* sharedModel() {
    // Never destroyed: a thread may still be embedding while exit() runs the destructors of statics, and the
    // process gives its memory back at its end anyway.
    static const embedding::SentenceEncoder* const model = loadSharedModel().release();
    return model;
}

std::optional<Vector> embed(std::string_view text) { return embed(sharedModel(), text); }

std::optional<Vector> embed(const embedding::SentenceEncoder* model, std::string_view text) {
    if (!model) return std::nullopt;
    std::string_view trimmed = text::trimWhitespaceAndNewlines(text);
    if (trimmed.empty()) return std::nullopt;
    Vector v = model->embed(trimmed);
    if (v.empty()) return std::nullopt;
    return normalized(std::move(v));
}

Vector normalized(Vector v) {
    float squares = 0;
    for (float x : v) squares += x * x;
    float length = std::sqrt(squares);
    // Dividing a zero vector would fill it with NaN.
    if (length > 0)
        for (float& x : v) x /= length;
    return v;
}

std::vector<std::string> chunks(std::string_view text) {
    // Front matter counts only at the very start. In "---\na: 1\n---\nText" the closing rule is
    // found at 8, and removing 8 + 5 bytes leaves "Text". The second search takes a closing rule
    // with no line break right after it, as at the end of the text; with neither, the text stays
    // whole.
    if (text.starts_with("---\n")) {
        if (auto end = text.find("\n---\n", 4); end != std::string_view::npos)
            text.remove_prefix(end + 5);
        else if (auto rule = text.find("\n---", 4); rule != std::string_view::npos)
            text.remove_prefix(rule + 4);
    }
    std::vector<std::string> out;
    auto keep = [&out](std::string_view piece) {
        piece = text::trimWhitespaceAndNewlines(piece);
        if (piece.empty()) return;
        auto boundaries = sys::graphemeBoundaries(piece);  // cluster starts, then the end
        // The list has one entry more than there are clusters, so 512 clusters (513 entries) pass
        // uncut. From 513 clusters on, entry 512 is the byte offset where the 513th starts, and
        // the cut never splits a character.
        if (boundaries.size() > kMaxChunkCharacters + 1) piece = piece.substr(0, boundaries[kMaxChunkCharacters]);
        out.emplace_back(piece);
    };
    for (std::size_t start = 0;;) {
        std::size_t split = text.find("\n\n", start);
        keep(text.substr(start, split == std::string_view::npos ? std::string_view::npos : split - start));
        if (split == std::string_view::npos) break;
        start = split + 2;
    }
    return out;
}

Vector floats(std::span<const std::byte> blob) {
    // Integer division drops an incomplete tail: a blob of 10 bytes gives 2 floats.
    Vector v(blob.size() / sizeof(float));
    if (!v.empty()) std::memcpy(v.data(), blob.data(), v.size() * sizeof(float));
    return v;
}

// The span points into `v`, which must outlive it unchanged.
std::span<const std::byte> bytes(const Vector& v) { return std::as_bytes(std::span<const float>(v)); }

float score(std::span<const float> q, std::span<const float> v) {
    const std::size_t n = std::min(q.size(), v.size());
    float sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        float product = q[i] * v[i];
        sum += product;
    }
    return sum;
}

}  // namespace ombrel::EmbeddingSupport
