// Where the lines of a note's indexed text lie, in bytes and in full-text token positions, and which lines hold
// "<<" themselves: what the grouped keyword search needs to find the lines of its matches and read just those,
// without reading and tokenizing the note up to them. The indexing pass keeps one row per note in the table
// `files_lines`, stamped with the content hash it was made for; a row for other content, or none, sends the
// search down the path that reads the whole note.
//
// Lines are the pieces between line feeds (a carriage return stays in its line), numbered from 0.
//
// Stored form of the lines: the number of lines and of blocks (32-bit little-endian each); per block of
// kLinesPerBlock lines, the byte offset and the token position of its first line and where its lines begin in
// the data (32-bit each); then the data: per line its number of tokens and its length in bytes without the line
// feed, as unsigned LEB128 numbers. Marker lines: 32-bit little-endian line numbers, ascending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/index/TextTokens.h"

namespace ombrel {

struct NoteLines {
    static constexpr std::size_t kLinesPerBlock = 32;

    std::string lines;
    std::string markerLines;

    // The lines of `text`, their tokens counted with `tokenizePiece`. None when the text cannot be described
    // this way: it holds a NUL byte (the search's highlighting stops text at one) or is 4 GiB or longer.
    // Raises db::DbError when the tokenizer fails.
    static std::optional<NoteLines> of(std::string_view text, const TextTokens::PieceTokenizer& tokenizePiece);

    struct Line {
        std::uint32_t index = 0;   // its number, from 0
        std::uint32_t byte = 0;    // where it starts in the text
        std::uint32_t length = 0;  // its bytes without the line feed
        friend bool operator==(const Line&, const Line&) = default;
    };

    // Reads a stored form in place; every answer is none when the form is damaged or has no such line.
    class Reader {
    public:
        explicit Reader(std::string_view lines);
        bool valid() const { return blocks_ > 0; }
        // The line holding the token at `position`.
        std::optional<Line> lineOfToken(std::uint32_t position) const;
        // The line numbered `index`.
        std::optional<Line> line(std::uint32_t index) const;

        // lineOfToken for positions that mostly ascend, as a search's runs of matches do: each answer goes on
        // from the line of the last one, so a run in the same or a nearby line costs no new search. The
        // answers are lineOfToken's.
        class Cursor {
        public:
            explicit Cursor(const Reader& reader) : reader_(reader) {}
            std::optional<Line> lineOfToken(std::uint32_t position);

        private:
            // Starts over at the block that holds `position` (lineOfToken's search); false when none does.
            bool seek(std::uint32_t position);
            // Moves to the next line of the block; false at the block's end or in a damaged form.
            bool next();

            const Reader& reader_;
            bool placed_ = false;
            std::uint32_t block_ = 0, blockEnd_ = 0;  // the block and the number of the line after it
            std::size_t at_ = 0;                      // where the numbers of the line after this one begin
            Line line_;
            std::uint32_t before_ = 0, tokens_ = 0;   // tokens before this line and in it
        };

    private:
        struct Block {
            std::uint32_t byte, tokens, data;
        };
        Block block(std::uint32_t i) const;
        // The last block that starts at or before the token at `position`.
        std::uint32_t blockOfToken(std::uint32_t position) const;
        // Walks the lines of block `i` until `stop(line, tokens before it, its tokens)` says so.
        template <class F>
        std::optional<Line> walk(std::uint32_t i, F stop) const;

        std::string_view form_;
        std::uint32_t lineCount_ = 0, blocks_ = 0;
    };

    // The marker lines one at a time.
    static std::size_t markerCount(std::string_view markerLines) { return markerLines.size() / 4; }
    static std::uint32_t markerAt(std::string_view markerLines, std::size_t i);
};

}  // namespace ombrel
