#include "app/preview/markdown/FrontmatterHTML.h"

#include "core/sys/Text.h"

#include <charconv>
#include <optional>

namespace ombrel::markdown {

std::string renderFrontmatterBlock(const std::vector<FrontmatterSupport::Field>& fields, std::string_view rawText,
                                   int lineCount) {
    const std::string position = "1:1-" + std::to_string(lineCount) + ":1";
    std::string html;
    if (!fields.empty()) {
        html = "<div class=\"frontmatter\" data-sourcepos=\"" + position + "\"><dl>";
        for (const auto& field : fields) {
            html += "<div class=\"frontmatter-row\"><dt>" + escaped(field.key) + "</dt><dd>" + escaped(field.value) +
                    "</dd></div>";
        }
        html += "</dl></div>";
    } else if (!text::trimWhitespaceAndNewlines(rawText).empty()) {
        html = "<div class=\"frontmatter\" data-sourcepos=\"" + position + "\"><pre>" + escaped(rawText) +
               "</pre></div>";
    } else {
        html = "<div class=\"frontmatter-anchor\" data-sourcepos=\"" + position + "\"></div>";
    }
    return html + "\n";
}

namespace {

// The line number moved down by `lines`, or none when it is not plain ASCII digits or does not fit.
std::optional<std::string> shifted(const UnicodeString& digits, int64_t lines) {
    const std::string text = toUtf8(digits);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    int64_t sum = 0;
    if (__builtin_add_overflow(value, lines, &sum)) return std::nullopt;
    return std::to_string(sum);
}

}  // namespace

UnicodeString shiftSourcePositions(const UnicodeString& html, int64_t lines) {
    static const Regex sourcePosition(R"re(data-sourcepos="(\d+):(\d+)-(\d+):(\d+)")re");
    return replaceMatches(sourcePosition, html, [&](UnicodeString& out, const PassMatcher& m) {
        const auto startLine = shifted(m.group(1), lines), endLine = shifted(m.group(3), lines);
        if (!startLine || !endLine) {
            m.appendGroup(out, 0);
            return;
        }
        out.append(u"data-sourcepos=\"").append(fromUtf8(*startLine)).append(u':');
        m.appendGroup(out, 2);
        out.append(u'-').append(fromUtf8(*endLine)).append(u':');
        m.appendGroup(out, 4);
        out.append(u'"');
    });
}

}  // namespace ombrel::markdown
