// Turns the text of one note into the data the index stores about it: wiki-links, tags and headings, each
// with its 1-based line number. A set of patterns over the whole text, not a Markdown parser: front matter and
// fenced code blocks are left out of the scan. Every pattern costs time linear in the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

struct ParsedLink {
    std::string target;                  // as written, trimmed
    std::optional<std::string> heading;  // the part after "#"
    std::optional<std::string> alias;    // the part after "|"
    int lineNumber = 0;
    friend bool operator==(const ParsedLink&, const ParsedLink&) = default;
};

struct ParsedTag {
    // `inline` is a keyword here; the stored text is still "inline".
    enum class Source { inline_, frontmatter };

    std::string name;  // lower-cased, without "#"
    int lineNumber = 0;
    Source source = Source::inline_;
    friend bool operator==(const ParsedTag&, const ParsedTag&) = default;

    // "inline" or "frontmatter"; any other text is no source.
    static std::string_view text(Source s);
    static std::optional<Source> sourceFrom(std::string_view t);
};

struct ParsedHeading {
    std::string text;  // with inline markup removed
    int level = 0;     // 1 to 6
    int lineNumber = 0;
    friend bool operator==(const ParsedHeading&, const ParsedHeading&) = default;
};

struct ParsedNote {
    std::vector<ParsedLink> links;        // in text order
    std::vector<ParsedTag> tags;          // inline tags in text order, then the front matter's
    std::vector<ParsedHeading> headings;  // in text order
    friend bool operator==(const ParsedNote&, const ParsedNote&) = default;
};

// Pure functions of their input, safe on any thread. Texts are UTF-8.
namespace FileParser {

ParsedNote parse(std::string_view text);
// The tags listed in the front matter's "tags" field, each on line 1.
std::vector<ParsedTag> frontmatterTags(std::string_view text);
// Heading text without images, links, bold, italic, strikethrough and code markers; also used by the outline.
std::string stripInlineMarkdown(std::string_view s);

}  // namespace FileParser

}  // namespace ombrel
