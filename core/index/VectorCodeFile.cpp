#include "core/index/VectorCodeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/sys/AtomicFile.h"
#include "core/sys/ParallelFor.h"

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
        // An empty part (no stamps of another model, say) may have no storage at all, and memcpy from a null
        // pointer is undefined even for no bytes.
        if (bytes.empty()) return;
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

// Reads `bytes.size()` bytes at `offset` of `fd`; false when the file ends first or cannot be read.
bool readAt(int fd, std::span<std::byte> bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

template <class T>
bool readAt(int fd, std::vector<T>& values, std::uint64_t offset) {
    return readAt(fd, std::as_writable_bytes(std::span(values)), offset);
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
    std::vector<std::string_view> pieces{{reinterpret_cast<const char*>(&h), sizeof h},
                                         view(std::span<const ChunkStamp>(codes.kept)),
                                         view(std::span<const ChunkStamp>(codes.others))};
    for (const auto part : codes.vectors.parts()) pieces.emplace_back(reinterpret_cast<const char*>(part.data()), part.size());
    pieces.push_back(view(std::span<const std::uint8_t>(codes.othersUsable)));
    sys::writeFileAtomically(path, pieces);
}

std::optional<Reader> Reader::open(const std::string& path, std::size_t dimension, std::uint64_t maxRows) {
    Reader reader(dimension);
    // Without blocking: opening a FIFO for reading would otherwise wait for a writer. Only a regular file is read.
    reader.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    if (reader.fd_ < 0 || ::fstat(reader.fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    Header h{};
    if (size < sizeof h || !readAt(reader.fd_, std::as_writable_bytes(std::span(&h, 1)), 0)) return std::nullopt;
    if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.dimension != dimension) return std::nullopt;
    // The counts say how long the file must be; checked before anything past the header is read.
    const std::uint64_t perKept = sizeof(ChunkStamp) + 3 * sizeof(float) + dimension + 1, perOther = sizeof(ChunkStamp) + 1;
    if (h.kept > size / perKept || h.others > size / perOther || size != sizeof h + h.kept * perKept + h.others * perOther)
        return std::nullopt;
    if (h.kept > maxRows || h.others > maxRows - h.kept) return std::nullopt;
    reader.kept_.resize(h.kept);
    reader.others_.resize(h.others);
    reader.othersUsable_.resize(h.others);
    const std::uint64_t othersAt = sizeof h + h.kept * sizeof(ChunkStamp);
    reader.codesAt_ = othersAt + h.others * sizeof(ChunkStamp);
    if (!readAt(reader.fd_, reader.kept_, sizeof h) || !readAt(reader.fd_, reader.others_, othersAt) ||
        !readAt(reader.fd_, reader.othersUsable_, size - h.others))
        return std::nullopt;
    if (stampsChecksum(h, reader.kept_, reader.others_, reader.othersUsable_) != h.stampsChecksum) return std::nullopt;
    reader.codesChecksum_ = h.codesChecksum;
    return reader;
}

Reader::Reader(Reader&& other) noexcept
    : dimension_(other.dimension_),
      fd_(std::exchange(other.fd_, -1)),
      codesAt_(other.codesAt_),
      codesChecksum_(other.codesChecksum_),
      kept_(std::move(other.kept_)),
      others_(std::move(other.others_)),
      othersUsable_(std::move(other.othersUsable_)) {}

Reader::~Reader() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<embedding::QuantizedVectorSet> Reader::codes(std::size_t capacity) const {
    embedding::QuantizedVectorSet set(dimension_);
    set.reserve(std::max(capacity, kept_.size()));
    set.resize(kept_.size());
    // Read through the descriptor opened with the stamps, so that the codes come from the same file even if
    // another was renamed over it since; whatever changed in place is caught by the checksum of the copy.
    // A piece at a time: a few threads read the pieces side by side (faulting in the fresh memory and copying into
    // it is most of a load), and this one sums them in the file's order as they come, each while it is still in
    // the cache.
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    struct Piece {
        std::span<std::byte> bytes;
        std::uint64_t at;
    };
    std::vector<Piece> pieces;
    std::uint64_t at = codesAt_;
    for (auto part : set.parts()) {
        for (; !part.empty(); part = part.subspan(pieces.back().bytes.size())) {
            pieces.push_back({part.first(std::min(part.size(), kPiece)), at});
            at += pieces.back().bytes.size();
        }
    }
    enum : std::uint8_t { pending, read, unread };
    std::vector<std::atomic<std::uint8_t>> state(pieces.size());
    std::atomic<std::size_t> next = 0;
    // Every piece is read, or found unreadable, whatever becomes of the others: the sum waits for each in turn.
    const auto readPieces = [&] {
        for (std::size_t i; (i = next++) < pieces.size();) {
            state[i] = readAt(fd_, pieces[i].bytes, pieces[i].at) ? read : unread;
            state[i].notify_one();
        }
    };
    Checksum sum;
    bool whole = true;
    {
        std::vector<std::jthread> readers;
        try {
            for (unsigned i = std::clamp(sys::usableProcessors() / 2, 1u, 4u); i > 0; --i)
                readers.emplace_back(readPieces);
        } catch (const std::system_error&) {
            if (readers.empty()) readPieces();  // no thread to be had: read here first
        }
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            state[i].wait(pending);
            whole = whole && state[i] == read;
            if (whole) sum.add(pieces[i].bytes);
        }
    }
    if (!whole || sum.value() != codesChecksum_) return std::nullopt;
    return set;
}

}  // namespace VectorCodeFile

}  // namespace ombrel
