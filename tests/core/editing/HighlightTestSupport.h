// Readable descriptions of highlighting results, so that tests state expected looks as short texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/editing/MarkdownHighlightRules.h"
#include "core/sys/Unicode.h"

namespace ombrel::editing::testing {

inline std::u16string u16(std::string_view utf8) { return sys::utf8ToUtf16(utf8); }

inline const char* colourName(HighlightColor c) {
    static const char* names[] = {"text",        "syntax",    "heading",   "bold",       "italic",   "code",
                                  "link",        "math",      "blockquote", "frontmatter", "highlight", "highlightBg",
                                  "footnote",    "wikiLink",  "tag",       "HTMLTag"};
    return names[static_cast<int>(c)];
}

// "[0,2) syntax; [2,3) bold B+bold" for every segment whose look is not the base look. After the colour: "H" for
// the heading size, "+bold", "+italic", "+strike", "+bg:name".
inline std::string describeLook(const Look& look) {
    std::string out = colourName(look.foreground);
    if (look.font.size == FontSpec::Size::heading) out += " H";
    if (look.font.bold) out += "+bold";
    if (look.font.italic) out += "+italic";
    if (look.strikethrough) out += "+strike";
    if (look.background) out += std::string("+bg:") + colourName(*look.background);
    return out;
}

inline std::string describe(std::span<const StyleRun> runs, TextRange range) {
    std::string out;
    for (const LookSegment& s : resolveLooks(runs, range)) {
        if (s.look == kBaseLook) continue;
        if (!out.empty()) out += "; ";
        out += "[" + std::to_string(s.range.location) + "," + std::to_string(s.range.end()) + ") " + describeLook(s.look);
    }
    return out;
}

// The looks of a full pass over `utf8`.
inline std::string describeFullPass(std::string_view utf8) {
    std::u16string text = u16(utf8);
    return describe(fullPass(text).runs, {0, static_cast<int32_t>(text.size())});
}

}  // namespace ombrel::editing::testing
