/*
 * Turns Markdown into plain text for display by running a fixed table of regex replacements over
 * the whole text, each step working on the result of the one before.
 */
#include "core/parse/DisplayText.h"

#include <array>

#include "core/parse/Regex.h"

namespace ombrel {

namespace {

struct Replacement {
    Regex pattern;
    // "$1" keeps the text captured between the marks; an empty string drops the whole match.
    icu::UnicodeString with;
};

// Compiled once per process: a streaming reply is redrawn every frame.
const std::array<Replacement, 11>& replacements() {
    // Order matters: bold runs before italic, so "***a***" first becomes "*a*" and then "a"; the
    // italic pattern accepts only a lone "*" and would skip the triple run.
    static const std::array<Replacement, 11> table{{
        {Regex(R"((?m)^#{1,6}[ \t]+)"), u""},
        {Regex(R"(\*\*(.+?)\*\*)"), u"$1"},
        {Regex(R"(__(.+?)__)"), u"$1"},
        {Regex(R"((?<!\*)\*(?!\*)(.+?)(?<!\*)\*(?!\*))"), u"$1"},
        {Regex(R"((?<!_)_(?!_)(.+?)(?<!_)_(?!_))"), u"$1"},
        {Regex(R"(~~(.+?)~~)"), u"$1"},
        {Regex(R"(`(.+?)`)"), u"$1"},
        {Regex(R"(!?\[(.+?)\]\(.+?\))"), u"$1"},
        {Regex(R"((?m)^[ \t]*[-*+][ \t]+)"), u"\u2022 "},
        {Regex(R"((?m)^>[ \t]*)"), u""},
        {Regex(R"((?m)^[-*_]{3,}[ \t]*$)"), u""},
    }};
    return table;
}

}  // namespace

std::string displayText(std::string_view markdown) {
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(markdown.data(), static_cast<int32_t>(markdown.size())));
    // A pair still missing its closing mark, such as "**bo" in a partial reply, matches no step
    // and keeps its marks.
    for (const Replacement& step : replacements()) text = step.pattern.replaceAll(text, step.with);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace ombrel
