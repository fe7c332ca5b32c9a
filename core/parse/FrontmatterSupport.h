// The YAML-like block of «key: value» lines between two "---" lines at the very start of a note. A lenient
// line parser, not YAML: values stay plain text, quotes and brackets included.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::FrontmatterSupport {

struct Field {
    std::string key;    // text before the first ":", white space trimmed
    std::string value;  // value lines joined with "\n", white space and line breaks trimmed
    friend bool operator==(const Field&, const Field&) = default;
};

struct Block {
    std::vector<Field> fields;  // in the order of their key lines; repeated keys give repeated fields
    std::string rawText;        // the lines between the fences, without trailing "\r", joined with "\n"
    std::string body;           // the lines after the closing fence, exactly as they were
    int lineCount = 0;          // opening through closing fence line
    friend bool operator==(const Block&, const Block&) = default;
};

// The note's front matter, or none when it has no acceptable block. Pure and thread-safe, like the others.
std::optional<Block> parse(std::string_view text);
// For a UTF-16 text: where the body starts (just after the closing fence's line) when `parse` finds a front
// matter, in code units; none otherwise.
std::optional<std::size_t> bodyStart(std::u16string_view text);
// Whether the lines between the fences look like simple keys, continuation lines, list items and comments.
bool looksLikeYAML(const std::vector<std::string_view>& lines);
std::vector<Field> parseFields(const std::vector<std::string_view>& lines);

}  // namespace ombrel::FrontmatterSupport
