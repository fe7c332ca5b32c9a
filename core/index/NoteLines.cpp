/*
 * Turns a text into a compact table of its lines and finds a line in it by number or by token
 * position. NoteLines::of measures the text line by line and writes a header, a block table and
 * variable-length numbers. Reader checks the header, picks a block and adds up the lengths and
 * token counts of its lines until the wanted one. Cursor keeps its place between lookups; it
 * refers to its Reader, which views the stored bytes, so both must outlive it.
 */
#include "core/index/NoteLines.h"

#include <sqlite3.h>

#include <cstring>
#include <limits>
#include <vector>

#include "core/db/Connection.h"

namespace ombrel {

namespace {

void put32(std::string& out, std::uint32_t v) {
    const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    out.append(bytes, 4);
}

// Checks no bounds: four bytes must exist at `at`. Reading them as unsigned keeps bytes from 0x80
// up from being sign-extended.
std::uint32_t get32(std::string_view in, std::size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(in.data() + at);
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// Seven bits per byte, lowest first, the high bit set on all but the last: 300 becomes 0xAC 0x02.
// The do loop writes one byte even for 0.
void putNumber(std::string& out, std::uint64_t v) {
    do {
        const auto low = static_cast<unsigned char>(v & 0x7F);
        v >>= 7;
        out.push_back(static_cast<char>(v ? low | 0x80 : low));
    } while (v);
}

// A number at `at`, moving `at` past it; none past the end or beyond 32 bits.
inline std::optional<std::uint32_t> getNumber(std::string_view in, std::size_t& at) {
    // Most lines have fewer than 128 tokens and bytes: one byte each.
    if (at < in.size() && !(static_cast<unsigned char>(in[at]) & 0x80))
        return static_cast<unsigned char>(in[at++]);
    std::uint64_t v = 0;
    // Five bytes carry 35 bits, enough for 32-bit values; the 64-bit sum keeps the excess bits
    // visible to the range check.
    for (int shift = 0; at < in.size() && shift < 35; shift += 7) {
        const auto byte = static_cast<unsigned char>(in[at++]);
        v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) {
            if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
            return static_cast<std::uint32_t>(v);
        }
    }
    return std::nullopt;
}

constexpr std::size_t kHeaderBytes = 8, kBlockBytes = 12;

}  // namespace

std::optional<NoteLines> NoteLines::of(std::string_view text, const TextTokens::PieceTokenizer& tokenizePiece) {
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    if (std::memchr(text.data(), '\0', text.size())) return std::nullopt;
    struct BlockStart {
        std::size_t byte;
        std::int64_t tokens;
        std::size_t data;
    };
    std::vector<BlockStart> blocks;
    std::string data;
    NoteLines out;
    std::int64_t tokens = 0;
    std::uint32_t line = 0;
    // The loop ends with the piece that reaches the end of the text, so an empty text has one line
    // and "a\n" has two, the second empty.
    for (std::size_t start = 0;; ++line) {
        // Noted before the line's own numbers are added, so the block holds the totals of the
        // lines ahead of it.
        if (line % kLinesPerBlock == 0) blocks.push_back({start, tokens, data.size()});
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view content = text.substr(start, end - start);
        if (content.find("<<") != std::string_view::npos) put32(out.markerLines, line);
        std::int64_t lineTokens = 0;
        if (int rc = TextTokens::count(content, tokenizePiece, lineTokens); rc != SQLITE_OK)
            throw db::DbError(rc, "the tokenizer failed");
        putNumber(data, static_cast<std::uint64_t>(lineTokens));
        putNumber(data, content.size());
        tokens += lineTokens;
        if (end == text.size()) break;
        start = end + 1;
    }
    if (tokens > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    // The blocks noted offsets within the data alone; the table's size is known only now, so the
    // start is added on writing. 40 lines make 2 blocks, and their data starts at 8 + 2 * 12 = 32.
    const std::size_t dataStart = kHeaderBytes + blocks.size() * kBlockBytes;
    if (dataStart + data.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    out.lines.reserve(dataStart + data.size());
    // The break skips the last increment, so `line` is the last line's number and the count is one
    // more.
    put32(out.lines, line + 1);
    put32(out.lines, static_cast<std::uint32_t>(blocks.size()));
    for (const auto& b : blocks) {
        put32(out.lines, static_cast<std::uint32_t>(b.byte));
        put32(out.lines, static_cast<std::uint32_t>(b.tokens));
        put32(out.lines, static_cast<std::uint32_t>(dataStart + b.data));
    }
    out.lines += data;
    return out;
}

NoteLines::Reader::Reader(std::string_view lines) : form_(lines) {
    if (form_.size() < kHeaderBytes) return;
    const std::uint32_t count = get32(form_, 0), blocks = get32(form_, 4);
    // The block count must be the line count over 32, rounded up: 33 lines need 2. On a mismatch
    // both fields stay 0 and valid() is false.
    if (count == 0 || blocks != (count + kLinesPerBlock - 1) / kLinesPerBlock ||
        form_.size() < kHeaderBytes + std::size_t{blocks} * kBlockBytes)
        return;
    lineCount_ = count;
    blocks_ = blocks;
}

NoteLines::Reader::Block NoteLines::Reader::block(std::uint32_t i) const {
    const std::size_t at = kHeaderBytes + std::size_t{i} * kBlockBytes;
    return {get32(form_, at), get32(form_, at + 4), get32(form_, at + 8)};
}

template <class F>
std::optional<NoteLines::Line> NoteLines::Reader::walk(std::uint32_t i, F stop) const {
    const Block b = block(i);
    // This offset comes from the form unchecked; getNumber gives none if it lies past the end.
    std::size_t at = b.data;
    std::uint32_t byte = b.byte, tokens = b.tokens;
    const std::uint32_t first = i * static_cast<std::uint32_t>(kLinesPerBlock);
    const std::uint32_t last = std::min<std::uint32_t>(lineCount_, first + static_cast<std::uint32_t>(kLinesPerBlock));
    for (std::uint32_t index = first; index < last; ++index) {
        const auto lineTokens = getNumber(form_, at);
        const auto length = lineTokens ? getNumber(form_, at) : std::nullopt;
        if (!length) return std::nullopt;
        if (stop(index, tokens, *lineTokens)) return Line{index, byte, *length};
        byte += *length + 1;
        tokens += *lineTokens;
    }
    return std::nullopt;
}

std::uint32_t NoteLines::Reader::blockOfToken(std::uint32_t position) const {
    std::uint32_t low = 0, high = blocks_;
    while (high - low > 1) {
        const std::uint32_t middle = low + (high - low) / 2;
        // `low` stays a block that starts at or before the position. Of blocks with equal starts
        // the last wins: with starts 0, 50, 50, 80, position 50 gives block 2, as block 1 has no
        // tokens.
        if (block(middle).tokens <= position) low = middle;
        else high = middle;
    }
    return low;
}

std::optional<NoteLines::Line> NoteLines::Reader::lineOfToken(std::uint32_t position) const {
    if (!valid()) return std::nullopt;
    // The last block that starts at or before the token holds it, if the text has that many tokens.
    return walk(blockOfToken(position), [&](std::uint32_t, std::uint32_t before, std::uint32_t count) {
        return before + count > position;
    });
}

bool NoteLines::Reader::Cursor::seek(std::uint32_t position) {
    placed_ = false;
    if (!reader_.valid()) return false;
    block_ = reader_.blockOfToken(position);
    const Block b = reader_.block(block_);
    const std::uint32_t first = block_ * static_cast<std::uint32_t>(kLinesPerBlock);
    blockEnd_ = std::min<std::uint32_t>(reader_.lineCount_, first + static_cast<std::uint32_t>(kLinesPerBlock));
    at_ = b.data;
    // Placed before the block's first line, which next() then reads.
    line_ = {first - 1, b.byte, 0};
    before_ = b.tokens;
    tokens_ = 0;
    // In block 0 this and the index above wrap around to 4294967295, and the additions in next()
    // bring them back to 0.
    line_.byte -= 1;  // next() adds the line feed of the line before
    if (!next()) return false;
    placed_ = true;
    return true;
}

bool NoteLines::Reader::Cursor::next() {
    const std::uint32_t index = line_.index + 1;
    if (index >= blockEnd_) return false;
    const auto lineTokens = getNumber(reader_.form_, at_);
    const auto length = lineTokens ? getNumber(reader_.form_, at_) : std::nullopt;
    if (!length) return false;
    // The old length and token count are added before they are replaced, since they belong to the
    // line being left. The fields change only after both numbers were read, but a failed read may
    // have moved at_.
    line_.byte += line_.length + 1;
    line_.index = index;
    line_.length = *length;
    before_ += tokens_;
    tokens_ = *lineTokens;
    return true;
}

std::optional<NoteLines::Line> NoteLines::Reader::Cursor::lineOfToken(std::uint32_t position) {
    // Going on from the current line gives lineOfToken's answer when the token lies at or after it and the
    // search would pick the same block: the next block starts after the token.
    const bool goOn = placed_ && position >= before_ &&
                      (block_ + 1 >= reader_.blocks_ || reader_.block(block_ + 1).tokens > position);
    if (!goOn && !seek(position)) return std::nullopt;
    while (before_ + tokens_ <= position) {
        if (!next()) {
            // at_ may no longer match line_, so the next lookup must seek afresh.
            placed_ = false;
            return std::nullopt;
        }
    }
    return line_;
}

std::optional<NoteLines::Line> NoteLines::Reader::line(std::uint32_t index) const {
    if (!valid() || index >= lineCount_) return std::nullopt;
    return walk(index / static_cast<std::uint32_t>(kLinesPerBlock),
                [&](std::uint32_t at, std::uint32_t, std::uint32_t) { return at == index; });
}

// Checks no bounds: `i` must be below markerCount.
std::uint32_t NoteLines::markerAt(std::string_view markerLines, std::size_t i) { return get32(markerLines, i * 4); }

}  // namespace ombrel
