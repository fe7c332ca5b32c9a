#include "core/embedding/QuantizedVectorSet.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

namespace ombrel::embedding {

namespace {

// Beyond this magnitude a product or sum of floats could overflow, so the bounds below would not hold.
constexpr double kLargestSafeValue = 1e15;

// Integer dot products of the query codes with every stored code row; the hot loop of a search.
__attribute__((target_clones("avx2", "default"))) void integerDots(const std::int8_t* codes, std::size_t count,
                                                                    std::size_t dimension, const std::int16_t* query,
                                                                    std::int32_t* out) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::int8_t* row = codes + i * dimension;
        std::int32_t sum = 0;
        for (std::size_t d = 0; d < dimension; ++d) sum += std::int32_t(query[d]) * std::int32_t(row[d]);
        out[i] = sum;
    }
}

// Rounds a non-negative bound up a little, so float storage never makes it smaller.
float roundedUp(double x) { return std::nextafter(static_cast<float>(x * (1 + 1e-6)), std::numeric_limits<float>::infinity()); }

}  // namespace

QuantizedVectorSet::QuantizedVectorSet(std::size_t dimension) : dimension_(dimension) {}

std::size_t QuantizedVectorSet::memoryBytes() const {
    return codes_.capacity() + (scale_.capacity() + residualNorm_.capacity() + codedNorm_.capacity()) * sizeof(float) +
           exactOnly_.capacity();
}

void QuantizedVectorSet::reserve(std::size_t count) {
    codes_.reserve(count * dimension_);
    scale_.reserve(count);
    residualNorm_.reserve(count);
    codedNorm_.reserve(count);
    exactOnly_.reserve(count);
}

void QuantizedVectorSet::resize(std::size_t count) {
    codes_.resize(count * dimension_);
    scale_.resize(count);
    residualNorm_.resize(count);
    codedNorm_.resize(count);
    exactOnly_.resize(count);
}

void QuantizedVectorSet::moveDown(std::size_t from, std::size_t to, std::size_t count) {
    const auto move = [&](auto& values, std::size_t width) {
        std::copy(values.begin() + static_cast<std::ptrdiff_t>(from * width),
                  values.begin() + static_cast<std::ptrdiff_t>((from + count) * width),
                  values.begin() + static_cast<std::ptrdiff_t>(to * width));
    };
    move(codes_, dimension_);
    move(scale_, 1);
    move(residualNorm_, 1);
    move(codedNorm_, 1);
    move(exactOnly_, 1);
}

QuantizedVectorSet::Arrays QuantizedVectorSet::arrays() const {
    return {codes_.data(), scale_.data(), residualNorm_.data(), codedNorm_.data(), exactOnly_.data()};
}

std::array<std::span<const std::byte>, QuantizedVectorSet::kParts> QuantizedVectorSet::parts() const {
    const Arrays a = arrays();
    const std::size_t n = size();
    const auto bytes = [](const auto* p, std::size_t count) { return std::as_bytes(std::span(p, count)); };
    return {bytes(a.scale, n), bytes(a.residualNorm, n), bytes(a.codedNorm, n), bytes(a.codes, n * dimension_),
            bytes(a.exactOnly, n)};
}

std::array<std::span<std::byte>, QuantizedVectorSet::kParts> QuantizedVectorSet::parts() {
    return {std::as_writable_bytes(std::span(scale_)), std::as_writable_bytes(std::span(residualNorm_)),
            std::as_writable_bytes(std::span(codedNorm_)), std::as_writable_bytes(std::span(codes_)),
            std::as_writable_bytes(std::span(exactOnly_))};
}

void QuantizedVectorSet::add(std::span<const float> v) {
    const std::size_t position = size();
    resize(position + 1);
    set(position, v);
}

namespace {

// The loops below run on vector registers: their sums may be added up in any order (OpenMP's simd reductions),
// which changes them only by rounding far below the margin roundedUp adds.

struct Extremes {
    float largest = 0;  // the largest magnitude
    bool finite = true;
};

__attribute__((target_clones("avx2", "default"))) Extremes extremes(const float* v, std::size_t d) {
    float largest = 0, poison = 0;
#pragma omp simd reduction(max : largest) reduction(+ : poison)
    for (std::size_t i = 0; i < d; ++i) {
        const float magnitude = std::fabs(v[i]);
        largest = magnitude > largest ? magnitude : largest;  // a NaN is never the largest: the poison tells
        poison += v[i] * 0.0f;                                // NaN when a value is not finite
    }
    return {largest, poison == 0};
}

// Codes of v / scale, and the squared lengths of the error left and of what the codes stand for.
__attribute__((target_clones("avx2", "default"))) void encode(const float* v, std::size_t d, double scale,
                                                              std::int8_t* codes, double& residual, double& coded) {
    // Any rounding of x / scale will do: the error bounds are taken from the codes as stored.
    const float inverse = static_cast<float>(1.0 / scale);
    for (std::size_t i = 0; i < d; ++i) {
        // |x / scale| is 127 give or take the rounding of `inverse`, so the rounded code is clamped as an integer
        // (the same as clamping before rounding, and without a branch).
        const float q = v[i] * inverse;
        const auto code = static_cast<std::int32_t>(q + std::copysign(0.5f, q));  // half away from zero
        codes[i] = static_cast<std::int8_t>(std::clamp(code, -127, 127));
    }
    double r = 0, c = 0;
#pragma omp simd reduction(+ : r, c)
    for (std::size_t i = 0; i < d; ++i) {
        const double approximation = scale * static_cast<double>(codes[i]);
        const double error = static_cast<double>(v[i]) - approximation;
        r += error * error;
        c += approximation * approximation;
    }
    residual = r;
    coded = c;
}

}  // namespace

void QuantizedVectorSet::set(std::size_t position, std::span<const float> v) {
    // A vault's vectors are quantised when they load, and that load is what a first search could wait for.
    const std::size_t d = dimension_;
    const Extremes found = extremes(v.data(), d);
    const bool approximate = found.finite && static_cast<double>(found.largest) <= kLargestSafeValue;
    exactOnly_[position] = approximate ? 0 : 1;
    const double scale = approximate ? static_cast<float>(static_cast<double>(found.largest) / 127.0) : 0.0;
    std::int8_t* codes = codes_.data() + position * d;
    double residual = 0, coded = 0;
    if (scale > 0) {
        encode(v.data(), d, scale, codes, residual, coded);
    } else {
        std::fill(codes, codes + d, std::int8_t{0});
        if (approximate)
            for (std::size_t i = 0; i < d; ++i) residual += static_cast<double>(v[i]) * static_cast<double>(v[i]);
    }
    scale_[position] = static_cast<float>(scale);
    residualNorm_[position] = roundedUp(std::sqrt(residual));
    codedNorm_[position] = roundedUp(std::sqrt(coded));
}

std::vector<std::size_t> QuantizedVectorSet::candidates(std::span<const float> query, std::size_t limit) const {
    const std::size_t n = size(), d = dimension_;
    const Arrays stored = arrays();
    std::vector<std::size_t> out;
    if (limit == 0 || n == 0) return out;

    double queryNorm = 0, largest = 0;
    bool finite = true;
    for (float x : query) {
        finite = finite && std::isfinite(x);
        largest = std::max(largest, std::fabs(static_cast<double>(x)));
        queryNorm += double(x) * x;
    }
    queryNorm = std::sqrt(queryNorm);
    if (!finite || largest > kLargestSafeValue || n <= limit) {
        out.resize(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = i;
        return out;
    }
    if (largest == 0) {
        // Every exact score is 0 (or NaN for the exact-only vectors): the first positions win.
        std::vector<bool> taken(n, false);
        for (std::size_t i = 0; i < limit; ++i) taken[i] = true;
        for (std::size_t i = 0; i < n; ++i) taken[i] = taken[i] || stored.exactOnly[i] != 0;
        for (std::size_t i = 0; i < n; ++i)
            if (taken[i]) out.push_back(i);
        return out;
    }

    // Query codes: small enough that a whole row's integer sum cannot overflow.
    const double codeLimit = std::min(16383.0, std::floor(2147483647.0 / (127.0 * double(std::max<std::size_t>(d, 1)))));
    const double step = largest / codeLimit;
    std::vector<std::int16_t> queryCodes(d);
    double queryError = 0;
    for (std::size_t i = 0; i < d; ++i) {
        double code = std::round(query[i] / step);
        queryCodes[i] = static_cast<std::int16_t>(code);
        queryError += (query[i] - code * step) * (query[i] - code * step);
    }
    queryError = std::sqrt(queryError);

    std::vector<std::int32_t> dots(n);
    integerDots(stored.codes, n, d, queryCodes.data(), dots.data());

    // |exact - approximate| <= |q| |residual| + |query error| |coded| + the float rounding of the exact sum.
    const double unit = std::ldexp(1.0, -24);
    const double gamma = double(d) * unit / (1 - double(d) * unit);
    auto bound = [&](std::size_t i) {
        double b = queryNorm * stored.residualNorm[i] + queryError * stored.codedNorm[i] +
                   gamma * queryNorm * (double(stored.codedNorm[i]) + stored.residualNorm[i]);
        return b * (1 + 1e-9) + double(d) * 1e-44;  // and products that underflow
    };
    const std::uint8_t* exact = stored.exactOnly;

    // The limit-th best lower bound, ties broken by position like the ranking itself.
    using Key = std::pair<double, std::size_t>;  // (lower bound, position)
    auto better = [](const Key& a, const Key& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); };
    std::priority_queue<Key, std::vector<Key>, decltype(better)> worstOnTop(better);
    for (std::size_t i = 0; i < n; ++i) {
        if (exact[i]) continue;
        Key lower{stored.scale[i] * step * dots[i] - bound(i), i};
        if (worstOnTop.size() < limit)
            worstOnTop.push(lower);
        else if (better(lower, worstOnTop.top())) {
            worstOnTop.pop();
            worstOnTop.push(lower);
        }
    }
    if (worstOnTop.size() < limit) {  // too few approximate vectors to exclude any
        out.resize(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = i;
        return out;
    }
    const Key threshold = worstOnTop.top();
    for (std::size_t i = 0; i < n; ++i) {
        if (exact[i]) {
            out.push_back(i);
            continue;
        }
        Key upper{stored.scale[i] * step * dots[i] + bound(i), i};
        if (!better(threshold, upper)) out.push_back(i);
    }
    return out;
}

}  // namespace ombrel::embedding
