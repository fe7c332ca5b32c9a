#include "core/index/VectorCodeFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/sys/AtomicFile.h"

namespace ombrel {

static_assert(std::endian::native == std::endian::little, "the file holds little-endian numbers");
static_assert(sizeof(ChunkStamp) == 24 && std::is_trivially_copyable_v<ChunkStamp>, "stamps are saved as they lie");

bool operator==(const ChunkStamp& a, const ChunkStamp& b) {
    return a.id == b.id && a.fileId == b.fileId &&
           std::bit_cast<std::uint64_t>(a.createdAt) == std::bit_cast<std::uint64_t>(b.createdAt);
}

namespace VectorCodeFile {

namespace {

// Changes whenever the layout or the meaning of the codes does.
constexpr char kMagic[8] = {'o', 'm', 'b', 'r', 'c', 'o', 'd', '1'};

struct Header {
    char magic[8];
    std::uint64_t dimension;
    std::uint64_t kept, others;
    std::uint64_t stampsChecksum;  // of the header's fields before it and the stamps
    std::uint64_t codesChecksum;   // of the codes' parts
};
static_assert(sizeof(Header) == 48);

// A fast 64-bit checksum for finding damage (not an adversary): four independent multiply-rotate lanes over
// 32-byte blocks, so that checking the file costs about as much as reading it.
class Checksum {
public:
    void add(std::span<const std::byte> bytes) {
        length_ += bytes.size();
        if (pending_ > 0) {
            const std::size_t n = std::min(bytes.size(), sizeof tail_ - pending_);
            std::memcpy(tail_ + pending_, bytes.data(), n);
            pending_ += n;
            bytes = bytes.subspan(n);
            if (pending_ < sizeof tail_) return;
            blocks(tail_, 1);
            pending_ = 0;
        }
        const std::size_t whole = bytes.size() / sizeof tail_;
        blocks(bytes.data(), whole);
        bytes = bytes.subspan(whole * sizeof tail_);
        std::memcpy(tail_, bytes.data(), bytes.size());
        pending_ = bytes.size();
    }
    std::uint64_t value() const {
        std::uint64_t h = std::rotl(lanes_[0], 1) + std::rotl(lanes_[1], 7) + std::rotl(lanes_[2], 12) +
                          std::rotl(lanes_[3], 18) + length_;
        for (std::size_t i = 0; i < pending_; ++i) h = (h ^ std::to_integer<std::uint64_t>(tail_[i])) * kPrime1;
        h ^= h >> 33;
        h *= kPrime2;
        h ^= h >> 29;
        return h ^ (h >> 32);
    }

private:
    static constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL, kPrime2 = 0xC2B2AE3D27D4EB4FULL;
    void blocks(const std::byte* p, std::size_t count) {
        std::uint64_t a = lanes_[0], b = lanes_[1], c = lanes_[2], d = lanes_[3];
        for (std::size_t i = 0; i < count; ++i, p += 32) {
            std::uint64_t w[4];
            std::memcpy(w, p, sizeof w);
            a = std::rotl(a + w[0] * kPrime2, 31) * kPrime1;
            b = std::rotl(b + w[1] * kPrime2, 31) * kPrime1;
            c = std::rotl(c + w[2] * kPrime2, 31) * kPrime1;
            d = std::rotl(d + w[3] * kPrime2, 31) * kPrime1;
        }
        lanes_[0] = a, lanes_[1] = b, lanes_[2] = c, lanes_[3] = d;
    }
    std::uint64_t lanes_[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
    std::uint64_t length_ = 0;
    std::byte tail_[32]{};
    std::size_t pending_ = 0;
};

std::uint64_t stampsChecksum(const Header& h, std::span<const ChunkStamp> kept, std::span<const ChunkStamp> others,
                             std::span<const std::uint8_t> usable) {
    Checksum sum;
    sum.add(std::as_bytes(std::span(&h, 1)).first(offsetof(Header, stampsChecksum)));
    sum.add(std::as_bytes(kept));
    sum.add(std::as_bytes(others));
    sum.add(std::as_bytes(usable));
    return sum.value();
}

template <class T>
std::string_view view(std::span<const T> values) {
    return {reinterpret_cast<const char*>(values.data()), values.size_bytes()};
}

// The whole file mapped read-only, its pages mapped at once (they are all read when the codes are checked);
// none when it cannot be.
std::shared_ptr<const void> mapWhole(int fd, std::size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED) return nullptr;
    return std::shared_ptr<const void>(p, [bytes](const void* q) { ::munmap(const_cast<void*>(q), bytes); });
}

}  // namespace

std::string pathFor(const std::string& databasePath) { return databasePath + "-vector-codes"; }

void save(const std::string& path, const ChunkCodes& codes) {
    Header h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.dimension = codes.vectors.dimension();
    h.kept = codes.kept.size();
    h.others = codes.others.size();
    h.stampsChecksum = stampsChecksum(h, codes.kept, codes.others, codes.othersUsable);
    Checksum sum;
    for (const auto part : codes.vectors.parts()) sum.add(part);
    h.codesChecksum = sum.value();

    // The stamps and the codes' parts come before the byte-sized flags, so that each array lies aligned.
    std::vector<std::string_view> pieces{{reinterpret_cast<const char*>(&h), sizeof h}, view(codes.kept),
                                         view(std::span<const ChunkStamp>(codes.others))};
    for (const auto part : codes.vectors.parts()) pieces.emplace_back(reinterpret_cast<const char*>(part.data()), part.size());
    pieces.push_back(view(std::span<const std::uint8_t>(codes.othersUsable)));
    sys::writeFileAtomically(path, pieces);
}

std::optional<Reader> Reader::open(const std::string& path, std::size_t dimension) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    const bool sized = ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= sizeof(Header);
    const auto size = sized ? static_cast<std::uint64_t>(st.st_size) : 0;
    Reader reader(dimension);
    if (sized) reader.mapping_ = mapWhole(fd, size);
    ::close(fd);  // the mapping stays
    if (!reader.mapping_) return std::nullopt;
    const auto* base = static_cast<const std::byte*>(reader.mapping_.get());
    Header h{};
    std::memcpy(&h, base, sizeof h);
    if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.dimension != dimension) return std::nullopt;
    // The counts say how long the file must be; checked before anything past the header is looked at.
    const std::uint64_t perKept = sizeof(ChunkStamp) + 3 * sizeof(float) + dimension + 1, perOther = sizeof(ChunkStamp) + 1;
    if (h.kept > size / perKept || h.others > size / perOther || size != sizeof h + h.kept * perKept + h.others * perOther)
        return std::nullopt;
    std::size_t at = sizeof h;
    const auto take = [&](std::size_t bytes) {
        const std::span<const std::byte> part(base + at, bytes);
        at += bytes;
        return part;
    };
    const auto stamps = [](std::span<const std::byte> bytes) {
        return std::span(reinterpret_cast<const ChunkStamp*>(bytes.data()), bytes.size() / sizeof(ChunkStamp));
    };
    reader.kept_ = stamps(take(h.kept * sizeof(ChunkStamp)));
    reader.others_ = stamps(take(h.others * sizeof(ChunkStamp)));
    const std::size_t widths[embedding::QuantizedVectorSet::kParts] = {sizeof(float), sizeof(float), sizeof(float),
                                                                       dimension, 1};
    for (std::size_t i = 0; i < reader.parts_.size(); ++i) reader.parts_[i] = take(h.kept * widths[i]);
    const auto usable = take(h.others);
    reader.othersUsable_ = std::span(reinterpret_cast<const std::uint8_t*>(usable.data()), usable.size());
    if (stampsChecksum(h, reader.kept_, reader.others_, reader.othersUsable_) != h.stampsChecksum) return std::nullopt;
    reader.codesChecksum_ = h.codesChecksum;
    return reader;
}

std::optional<embedding::QuantizedVectorSet> Reader::codes() const {
    Checksum sum;
    for (const auto part : parts_) sum.add(part);
    if (sum.value() != codesChecksum_) return std::nullopt;
    return embedding::QuantizedVectorSet::over(dimension_, kept_.size(), parts_, mapping_);
}

}  // namespace VectorCodeFile

}  // namespace ombrel
