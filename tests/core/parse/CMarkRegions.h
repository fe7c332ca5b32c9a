// The code blocks, HTML blocks, code spans and math of a note as the preview's Markdown parser finds them
// (cmark-gfm with the preview's note syntax, extensions and options, over the body the preview gives it, front
// matter left out) and as the core's MarkdownStructure finds them, each written as one line of text, so that a
// test or a bench can compare the lists and a reader can see where they part.
//
// Blocks: "<kind> <line>:<column> <n> lines" (kind fenced, indented or html; the line in the whole note, the
// column in bytes as the parser counts them; the lines of the block's content). Code spans: their text as the
// parser gives it, in order (the parser's own positions of spans are not exact inside containers, after link
// reference definitions and in table headers, so the text and the order stand for them); math likewise, by its
// TeX. Blocks and spans inside footnote definitions are left out: the parser drops a definition nothing cites.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ombrel::test {

struct MarkdownRegions {
    std::vector<std::string> blocks;
    std::vector<std::string> codeSpans;
    std::vector<std::string> math;  // the note syntax's, as "$TeX$" in order
    friend bool operator==(const MarkdownRegions&, const MarkdownRegions&) = default;
};

MarkdownRegions regionsByCMark(std::string_view note);
MarkdownRegions regionsByScan(std::string_view note);

// The note's Markdown links and images as the same parser makes them, each as "link <destination>" or "image
// <destination>", in order (wiki-links are no part of them: the preview makes those after this parse).
std::vector<std::string> markdownLinksByCMark(std::string_view note);

// The first difference between the two, readably; empty when they are equal.
std::string firstDifference(const MarkdownRegions& byCMark, const MarkdownRegions& byScan);

}  // namespace ombrel::test
