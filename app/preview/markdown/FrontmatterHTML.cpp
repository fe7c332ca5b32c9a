/*
 * Writes front matter as one HTML block and moves the source positions of rendered HTML down by a
 * number of lines. The two public functions share no state. The shift walks the start tags with
 * HtmlScanner and splices new values into a copy of the text, so what lies outside the replaced
 * values is copied byte for byte.
 */
#include "app/preview/markdown/FrontmatterHTML.h"

#include "app/preview/markdown/HtmlScanner.h"
#include "app/preview/markdown/PassSupport.h"
#include "core/sys/Text.h"

#include <charconv>
#include <optional>

namespace ombrel::markdown {

std::string renderFrontmatterBlock(const std::vector<FrontmatterSupport::Field>& fields,
                                   std::string_view rawText, int lineCount) {
    // With a `lineCount` of 4 this is "1:1-4:1".
    const std::string position = "1:1-" + std::to_string(lineCount) + ":1";
    std::string html;
    if (!fields.empty()) {
        html = "<div class=\"frontmatter\" data-sourcepos=\"" + position + "\"><dl>";
        for (const auto& field : fields) {
            html += "<div class=\"frontmatter-row\"><dt>" + escaped(field.key) + "</dt><dd>" +
                    escaped(field.value) + "</dd></div>";
        }
        html += "</dl></div>";
    } else if (!text::trimWhitespaceAndNewlines(rawText).empty()) {
        // Trimming only decides whether there is something to show; the text itself is written
        // untrimmed.
        html = "<div class=\"frontmatter\" data-sourcepos=\"" + position + "\"><pre>" + escaped(rawText) +
               "</pre></div>";
    } else {
        html = "<div class=\"frontmatter-anchor\" data-sourcepos=\"" + position + "\"></div>";
    }
    return html + "\n";
}

namespace {

// The decimal number of `digits` moved down by `lines`, or none when it is not plain ASCII digits or does not
// fit.
std::optional<int64_t> shifted(std::string_view digits, int64_t lines) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars accepts a leading "-" and stops quietly at the first other character, so the sign
    // and the end are checked here.
    if (digits.empty() || digits[0] == '-' || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    int64_t sum = 0;
    if (__builtin_add_overflow(value, lines, &sum)) return std::nullopt;
    return sum;
}

// "L:C-L:C" with both lines moved down, or none when the value has another form or a line does not fit.
std::optional<std::string> shiftedPosition(std::string_view value, int64_t lines) {
    // Each search starts at the separator found before it, which fixes the order colon, dash,
    // colon.
    const std::size_t colon1 = value.find(':'),
                      dash = value.find('-', colon1 == std::string_view::npos ? 0 : colon1);
    const std::size_t colon2 = dash == std::string_view::npos ? dash : value.find(':', dash);
    if (colon1 == std::string_view::npos || dash == std::string_view::npos ||
        colon2 == std::string_view::npos)
        return std::nullopt;
    const std::string_view parts[] = {value.substr(0, colon1), value.substr(colon1 + 1, dash - colon1 - 1),
                                      value.substr(dash + 1, colon2 - dash - 1), value.substr(colon2 + 1)};
    // This also rejects a surplus separator: in "1:2-3:4:5" the last part is "4:5".
    for (std::string_view part : parts)
        if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
    // Only the lines are converted; the columns are copied as text. "3:1-5:20" moved by 4 becomes
    // "7:1-9:20".
    const auto start = shifted(parts[0], lines), end = shifted(parts[2], lines);
    if (!start || !end) return std::nullopt;
    return std::to_string(*start) + ":" + std::string(parts[1]) + "-" + std::to_string(*end) + ":" +
           std::string(parts[3]);
}

}  // namespace

std::string shiftSourcePositions(std::string_view html, int64_t lines) {
    std::string out;
    std::size_t copied = 0;
    HtmlScanner scanner(html);
    HtmlToken token;
    while (scanner.next(token)) {
        if (token.kind != HtmlToken::Kind::StartTag) continue;
        HtmlScanner::forEachAttribute(html, token, [&](const HtmlAttribute& attribute) {
            if (attribute.name != "data-sourcepos" || attribute.quote != '"') return;
            const auto position = shiftedPosition(attribute.value, lines);
            if (!position) return;
            // Reserved once, before the first replacement, with a sixteenth to spare for numbers
            // that gain digits.
            if (out.empty()) out.reserve(html.size() + html.size() / 16);
            out.append(html.substr(copied, attribute.valueStart - copied)).append(*position);
            // The closing quote is left for the next slice to copy.
            copied = attribute.valueEnd;
        });
    }
    // A replaced value ends past offset 0, so 0 means that nothing was replaced.
    if (copied == 0) return std::string(html);
    out.append(html.substr(copied));
    return out;
}

}  // namespace ombrel::markdown
