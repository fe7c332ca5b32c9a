#include "core/match/SnippetCleaner.h"

#include <optional>
#include <vector>

#include "core/parse/Regex.h"
#include "core/sys/Text.h"

namespace ombrel::match {

namespace {

// One step of the cleaning: a pattern, or or a literal text when there is no pattern.
struct Replacement {
    std::optional<Regex> pattern;
    icu::UnicodeString literal;
    icu::UnicodeString with;
};

// In this order, each over the whole text. No multi-line flag: "^" anchors at the text's start only.
// Compiled once per process on first use and shared by every call.
const std::vector<Replacement>& replacements() {
    static const std::vector<Replacement> r = [] {
        std::vector<Replacement> v;
        auto pattern = [&](const char* p, const char16_t* with) { v.push_back({Regex(p), {}, with}); };
        auto literal = [&](const char16_t* text) { v.push_back({std::nullopt, text, u""}); };
        pattern(R"(^#{1,6}\s+)", u"");                             // heading marker
        pattern(R"(\*{1,3}|_{1,3})", u"");                         // emphasis marks
        literal(u"~~");                                            // strikethrough
        literal(u"`");                                             // code
        pattern(R"(!\[([^\]]*)\]\([^\)]*\))", u"$1");              // image: its alt text
        pattern(R"(\[([^\]]*)\]\([^\)]*\))", u"$1");               // link: its text
        pattern(R"(\[\[(?:[^\]|]*\|)?([^\]]*)\]\])", u"$1");       // wiki-link: its alias, else its target
        pattern(R"(<[^>]+>)", u"");                                // HTML tag
        pattern(R"(^>\s?)", u"");                                  // block quote marker
        pattern(R"(^[\-\*\+]\s)", u"");                           // bullet marker
        pattern(R"(^\d+\.\s)", u"");                               // ordered-list marker
        pattern(R"(\[[ x]\]\s?)", u"");                            // task box
        return v;
    }();
    return r;
}

}  // namespace

std::string cleanSnippet(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    for (const auto& step : replacements()) {
        if (step.pattern) s = step.pattern->replaceAll(s, step.with);
        else s.findAndReplace(step.literal, step.with);
    }
    std::string out;
    s.toUTF8String(out);
    return std::string(text::trimWhitespace(out));
}

}  // namespace ombrel::match
