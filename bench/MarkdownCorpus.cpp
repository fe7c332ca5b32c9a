#include "bench/MarkdownCorpus.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace ombrel::bench {

namespace fs = std::filesystem;

// The corpus's notes in path order, laid end to end (and again from the start) until `size` bytes.
std::string corpusText(const fs::path& vault, std::size_t size) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(vault))
        if (e.is_regular_file() && e.path().extension() == ".md") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::string text;
    while (text.size() < size && !files.empty()) {
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            std::stringstream content;
            content << in.rdbuf();
            text += content.str();
            text += "\n\n";
            if (text.size() >= size) break;
        }
    }
    // Cut at a line end so the last line stays whole.
    const std::size_t cut = text.rfind('\n', size);
    return text.substr(0, cut == std::string::npos ? size : cut + 1);
}

// The plain text with a [TOC] line first and, every 25 lines, one of the note syntaxes the passes handle.
std::string mixedText(const std::string& plain) {
    static const char* snippets[] = {
        "See [[Other Note#Some Heading|the other note]] and [[Plain Link]].",
        "Filed under #project/render and #ideas.",
        "Energy is $E = mc^2$, and in general $$\\sum_{i=1}^n x_i$$.",
        "This is ==worth marking== in the text.",
        "> [!warning] Careful here\n> The callout body goes on.",
    };
    std::string out = "[TOC]\n\n";
    out.reserve(plain.size() + plain.size() / 10);
    std::size_t line = 0, start = 0, snippet = 0;
    while (start < plain.size()) {
        std::size_t end = plain.find('\n', start);
        end = end == std::string::npos ? plain.size() : end + 1;
        out.append(plain, start, end - start);
        start = end;
        if (++line % 25 == 0) {
            out += "\n";
            out += snippets[snippet++ % std::size(snippets)];
            out += "\n\n";
        }
    }
    return out;
}

}  // namespace ombrel::bench
