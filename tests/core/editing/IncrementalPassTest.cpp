// On Markdown whose constructs stay within their lines, a paragraph pass after each edit must give the same looks
// as a full pass over the edited text.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/editing/HighlightPatterns.h"
#include "core/parse/Regex.h"
#include "tests/core/editing/HighlightTestSupport.h"

namespace ombrel::editing {
namespace {

using testing::u16;

// Per line, the looks of its characters without its line feed (colour on a line feed is never seen).
using LineLooks = std::vector<std::vector<Look>>;

std::vector<TextRange> lineRanges(const std::u16string& text) {
    std::vector<TextRange> out;
    int32_t start = 0;
    for (int32_t i = 0; i <= static_cast<int32_t>(text.size()); ++i) {
        if (i == static_cast<int32_t>(text.size()) || text[i] == u'\n') {
            out.push_back({start, i - start});
            start = i + 1;
        }
    }
    return out;
}

std::vector<Look> looksOf(std::span<const StyleRun> runs, TextRange line) {
    std::vector<Look> out;
    for (const LookSegment& s : resolveLooks(runs, line)) out.insert(out.end(), s.range.length, s.look);
    return out;
}

std::string describeLine(const std::vector<Look>& looks) {
    std::string out;
    for (std::size_t i = 0; i < looks.size(); ++i) {
        if (i > 0 && looks[i] == looks[i - 1]) continue;
        std::size_t end = i;
        while (end < looks.size() && looks[end] == looks[i]) ++end;
        out += "[" + std::to_string(i) + "," + std::to_string(end) + ") " + testing::describeLook(looks[i]) + "; ";
    }
    return out;
}

LineLooks fullPassLooks(const std::u16string& text) {
    auto runs = fullPass(text).runs;
    LineLooks out;
    for (TextRange line : lineRanges(text)) out.push_back(looksOf(runs, line));
    return out;
}

// Text the rows treat line by line: no block delimiter, no setext underline, no line that ends in a blank, "#" or
// ">" (so no blank-only line either), no tag left open. Empty lines may stay: what crosses them colours only line
// feeds.
bool staysWithinLines(const std::u16string& text) {
    static const Regex crossing(R"(^(`{3,}|\$\$|---|={3,}|-{3,})|[ \t#>]$|</?[a-zA-Z][^>\n]*$)", UREGEX_MULTILINE);
    icu::UnicodeString u(false, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    return !crossing.matcher(u)->find(status);
}

TEST(IncrementalPass, ParagraphPassesAgreeWithFullPasses) {
    const std::vector<std::string> tokens = {
        "word", " ", " ", "**", "*", "_", "__", "~~", "`", "==", "$", "[", "]", "(", ")", "!", "[[", "]]", "#",
        "#tag", "# ", "> ", "- ", "1. ", "- [ ] ", "|", "<b>", "</b>", "[^1]", "x", "\n", "\n", "é", "😀"};
    std::mt19937 random(2201);
    std::u16string text = u"# Start\nSome **bold** and *it* text\n- item [[Link]] #tag\n> quote ==mark==";
    ASSERT_TRUE(staysWithinLines(text));
    std::vector<ProtectedRange> cached = fullPass(text).protectedRanges;
    LineLooks looks = fullPassLooks(text);

    int edits = 0;
    while (edits < 200) {
        // A random edit: remove up to three units at a random place and insert up to three tokens.
        auto len = static_cast<int32_t>(text.size());
        int32_t at = static_cast<int32_t>(random() % static_cast<unsigned>(len + 1));
        int32_t removed = std::min<int32_t>(static_cast<int32_t>(random() % 4), len - at);
        std::u16string inserted;
        for (unsigned n = random() % 4; n > 0; --n) inserted += u16(tokens[random() % tokens.size()]);
        std::u16string next = text;
        next.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(removed), inserted);
        bool splitsPair = (at > 0 && at < len && (text[at] & 0xFC00) == 0xDC00) ||
                          (at + removed < len && (text[at + removed] & 0xFC00) == 0xDC00);
        if (splitsPair || !staysWithinLines(next)) continue;
        ++edits;

        TextChange change{at, removed, static_cast<int32_t>(inserted.size())};
        auto result = paragraphPass(next, change, cached);
        ASSERT_EQ(result.outcome, ParagraphPassResult::Outcome::styled);
        cached = result.shiftedRanges;

        // Lines before the paragraph keep their looks, the paragraph's lines take the pass's, the rest move down.
        auto oldLines = lineRanges(text), newLines = lineRanges(next);
        LineLooks merged;
        std::size_t firstLine = 0;
        while (newLines[firstLine].end() < result.paragraph.location) ++firstLine;
        for (std::size_t i = 0; i < firstLine; ++i) merged.push_back(looks[i]);
        std::size_t line = firstLine;
        for (; line < newLines.size() && (newLines[line].location < result.paragraph.end() || line == firstLine); ++line)
            merged.push_back(looksOf(result.runs, newLines[line]));
        // A line after the paragraph stands where it stood before the edit, shifted by the edit's growth; only
        // an empty last line made by the edit has no counterpart.
        const int32_t growth = static_cast<int32_t>(inserted.size()) - removed;
        for (; line < newLines.size(); ++line) {
            auto old = std::find_if(oldLines.begin(), oldLines.end(),
                                    [&](TextRange r) { return r.location == newLines[line].location - growth; });
            merged.push_back(old == oldLines.end() ? std::vector<Look>{} : looks[old - oldLines.begin()]);
        }

        LineLooks expected = fullPassLooks(next);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(describeLine(merged[i]), describeLine(expected[i]))
                << "line " << i << " after edit " << edits << " at " << at << " of paragraph {"
                << result.paragraph.location << ", " << result.paragraph.length << "}: "
                << sys::utf16ToUtf8(next.substr(newLines[i].location, newLines[i].length));
        }
        ASSERT_EQ(merged.size(), expected.size());
        text = next;
        looks = merged;
    }
}

TEST(IncrementalPass, ALineBreakTypedInsideBoldRestylesBothHalves) {
    std::u16string text = u"**bold text** after";
    auto cached = fullPass(text).protectedRanges;
    text.insert(6, u"\n");
    auto r = paragraphPass(text, {6, 0, 1}, cached);
    EXPECT_EQ(r.paragraph, (TextRange{0, 20}));
    EXPECT_EQ(testing::describe(r.runs, r.paragraph), "") << "neither half is bold any more";
}

}  // namespace
}  // namespace ombrel::editing
