// A compact in-memory copy of many stored vectors for finding the best matches of a query quickly.
// Each vector is kept as 8-bit codes with a scale and error terms (about a quarter of the float size). A
// query is scored approximately against all of them, and the error bounds say which vectors could still
// rank among the best by the exact score; only those need their exact score. The result is therefore
// exactly what scoring every float vector would give.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <span>
#include <vector>

#include "core/embedding/LargePages.h"

namespace ombrel::embedding {

class QuantizedVectorSet {
public:
    static constexpr std::size_t kParts = 5;

    explicit QuantizedVectorSet(std::size_t dimension = 0);

    std::size_t dimension() const { return dimension_; }
    std::size_t size() const { return scale_.size(); }
    // Bytes held for the vectors (excluding the scratch of a running query).
    std::size_t memoryBytes() const;

    void reserve(std::size_t count);
    // Appends a vector of `dimension()` floats; its position is the number of vectors added before it.
    void add(std::span<const float> v);
    // Makes room for `count` vectors in all; a new position must be set before the set is searched.
    void resize(std::size_t count);
    // Stores a vector of `dimension()` floats at a position below size(). Calls for different positions may
    // run at the same time.
    void set(std::size_t position, std::span<const float> v);
    // Moves `count` vectors from position `from` down to position `to` (to <= from).
    void moveDown(std::size_t from, std::size_t to, std::size_t count);

    // The arrays that hold the set, in a fixed order (the widest elements first, so that parts laid end to end
    // stay aligned), as bytes: saving them and filling the parts of a set of the same dimension and size with
    // those bytes gives the same set.
    std::array<std::span<const std::byte>, kParts> parts() const;
    std::array<std::span<std::byte>, kParts> parts();

    // Positions, ascending, of every vector that could be among the first `limit` when all vectors are
    // ranked by the exact score (the float sum of q[i] * v[i] in index order) highest first, NaN last, and
    // ties by position. Every other vector is certain to rank below those. `query` has `dimension()` floats.
    std::vector<std::size_t> candidates(std::span<const float> query, std::size_t limit) const;

private:
    struct Arrays {
        const std::int8_t* codes;
        const float *scale, *residualNorm, *codedNorm;
        const std::uint8_t* exactOnly;
    };
    Arrays arrays() const;

    std::size_t dimension_;
    std::vector<std::int8_t, LargePageAllocator<std::int8_t>> codes_;  // every code is set before it is read
    std::vector<float> scale_;         // v ≈ scale * codes
    std::vector<float> residualNorm_;  // upper bound of |v - scale * codes|
    std::vector<float> codedNorm_;     // upper bound of |scale * codes|
    std::vector<std::uint8_t> exactOnly_;  // 1 for a vector with values too large or not finite: always a candidate
};

}  // namespace ombrel::embedding
