// The Markdown notes the renderer benches cut from the rust-web-src corpus: "plain" is the corpus laid end to end,
// "mixed" adds a [TOC] line and, every 25 lines, a wiki-link, tag, math, mark or callout.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace ombrel::bench {

// The corpus's notes in path order, laid end to end (and again from the start) until `size` bytes.
std::string corpusText(const std::filesystem::path& vault, std::size_t size);
// The plain text with a [TOC] line first and, every 25 lines, one of the note syntaxes the passes handle.
std::string mixedText(const std::string& plain);
// The text cut at a line end, at most `bytes` long.
std::string cutAtLineEnd(const std::string& text, std::size_t bytes);

// The corpus laid end to end up to `size` bytes with, after every 40 lines, a line of accented words, composed
// and decomposed in turn (as notes written on different systems hold them).
std::string accentedText(const std::filesystem::path& vault, std::size_t size);
// One line of about `size` bytes: the corpus's words joined by single blanks, or run together without any.
std::string corpusLine(const std::filesystem::path& vault, std::size_t size, bool blanks);
// One line of minified JSON of about `size` bytes, its strings taken from the corpus's words.
std::string jsonLine(const std::filesystem::path& vault, std::size_t size);
// The number of lines of accented words in accentedText.
std::size_t accentedLines(const std::string& text);

}  // namespace ombrel::bench
