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

}  // namespace ombrel::bench
