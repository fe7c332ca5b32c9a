// The editor's small text rules: line numbers, wiki links under the pointer, pasted images, the jump bar, find,
// completion, the inline command's context and grapheme ranges.
#include <gtest/gtest.h>

#include "core/editing/CompletionRules.h"
#include "core/editing/FindScan.h"
#include "core/editing/GraphemeRanges.h"
#include "core/editing/InlineContext.h"
#include "core/editing/JumpRules.h"
#include "core/editing/LineRules.h"
#include "core/editing/TextRange.h"
#include "core/editing/TextViewRules.h"
#include "core/sys/Text.h"
#include "core/sys/Unicode.h"

namespace ombrel::editing {
namespace {

// The two texts differ at one index alone, because '#' never occurs in the a-to-z cycle. So the
// prefix must be exactly `at` and the suffix 5000 - 1 - at: for 64 that is 64 and 4935.
TEST(TextRange, CommonPrefixAndSuffixEndWhereTheTextsPartAtEveryBlockEdge) {
    const std::u16string text = [] {
        std::u16string t;
        for (int i = 0; i < 5000; ++i) t += char16_t(u'a' + i % 26);
        return t;
    }();
    // The indices sit on and beside multiples of 64 and around 2048, plus the first and last unit,
    // so a comparison that works in blocks is caught if it is off by one where a block begins or
    // ends.
    for (const std::size_t at : {0, 1, 63, 64, 65, 127, 2047, 2048, 2049, 2111, 2112, 4095, 4096, 4999}) {
        std::u16string other = text;
        other[at] = u'#';
        EXPECT_EQ(editing::commonPrefixLength(text, other), at) << at;
        EXPECT_EQ(editing::commonSuffixLength(text, other, text.size()), text.size() - 1 - at) << at;
        // The third argument caps the suffix. A difference at 4096 leaves 903 equal units but
        // yields 70, while one at 4999 leaves none and yields 0.
        EXPECT_EQ(editing::commonSuffixLength(text, other, 70), std::min<std::size_t>(70, text.size() - 1 - at)) << at;
    }
    EXPECT_EQ(editing::commonPrefixLength(text, text), text.size());
    // When one text is the beginning of the other, the shorter length bounds the result; reading
    // on would pass its end.
    EXPECT_EQ(editing::commonPrefixLength(text, std::u16string_view(text).substr(0, 3000)), 3000u);
    // The cap of 10000 exceeds both lengths, so the 4000 units of the shorter text must stop the
    // backward walk.
    EXPECT_EQ(editing::commonSuffixLength(text, std::u16string_view(text).substr(1000), 10000), 4000u);
}

TEST(LineRules, LineOffsetsAndCounts) {
    std::u16string text = u"one\ntwo\n\nfour";
    // The count is the number of line feeds plus one: three feeds give four lines, empty text
    // still has one, and a trailing feed opens an empty last line.
    EXPECT_EQ(LineRules::lineCount(text), 4);
    EXPECT_EQ(LineRules::lineCount(u""), 1);
    EXPECT_EQ(LineRules::lineCount(u"a\nb\n"), 3);
    EXPECT_EQ(LineRules::lineRange(text, 0), std::nullopt) << "a jump to line 0 goes nowhere";
    EXPECT_EQ(LineRules::lineRange(text, 1), (TextRange{0, 3}));
    EXPECT_EQ(LineRules::lineRange(text, 3), (TextRange{8, 0}));
    EXPECT_EQ(LineRules::lineRange(text, 4), (TextRange{9, 4}));
    EXPECT_EQ(LineRules::lineRange(text, 999), (TextRange{9, 4})) << "beyond the last line: the last line";
    EXPECT_EQ(LineRules::lineRange(u"a\n", 5), (TextRange{2, 0}));
    EXPECT_EQ(LineRules::currentLineInfo(text, 5), (LineRules::LineInfo{2, 4}));
    EXPECT_EQ(LineRules::currentLineInfo(text, 500), (LineRules::LineInfo{4, 4})) << "a caret past the end";
    // Two digits is the minimum, and the result first grows at 100.
    EXPECT_EQ(LineRules::lineNumberDigits(1), 2);
    EXPECT_EQ(LineRules::lineNumberDigits(99), 2);
    EXPECT_EQ(LineRules::lineNumberDigits(100), 3);
    EXPECT_EQ(LineRules::lineNumberDigits(1000), 4);
}

TEST(TextViewRules, WikiLinkAtAnIndex) {
    using TextViewRules::wikiLinkAt;
    using Target = TextViewRules::WikiLinkTarget;
    std::u16string text = u"see [[Note#Goals|shown]] and [[ Note |x]] or [[a^b]]";
    // The first link covers [4,24), both bracket pairs included, so index 23 still hits it and 24
    // does not. The alias "shown" is no part of the target.
    EXPECT_EQ(wikiLinkAt(text, 8), (Target{u"Note", u"Goals"}));
    EXPECT_EQ(wikiLinkAt(text, 23), (Target{u"Note", u"Goals"})) << "the last \"]\"";
    EXPECT_EQ(wikiLinkAt(text, 24), std::nullopt);
    EXPECT_EQ(wikiLinkAt(text, 30), (Target{u"Note", std::nullopt}));
    EXPECT_EQ(wikiLinkAt(text, 47), std::nullopt) << "\"^\" in the target";
    EXPECT_EQ(wikiLinkAt(text, 999), std::nullopt);
    // Spaces and tabs are trimmed from the note name and the heading separately, on both sides of
    // each.
    EXPECT_EQ(wikiLinkAt(u"[[\tA \t# B |c]]", 3), (Target{u"A", u"B"}));
    // A table row's link holds its alias's bar escaped: a click opens the target.
    EXPECT_EQ(wikiLinkAt(u"| [[Plan\\|plan]] | x |", 10), (Target{u"Plan", std::nullopt}));
    // The backslash before the bar must be dropped from the heading too, or the target would be
    // "Goals\" and match no such heading.
    EXPECT_EQ(wikiLinkAt(u"| [[Plan#Goals\\|plan]] |", 4), (Target{u"Plan", u"Goals"}));
    // What names no note is text, as the preview shows it and the index reads it: a click opens nothing.
    for (std::u16string_view blank : {u"[[ ]]", u"[[]]", u"[[ |x]]", u"[[\t#h]]", u"[[a| ]]"})
        EXPECT_EQ(wikiLinkAt(blank, 2), std::nullopt) << std::string(blank.begin(), blank.end());
    // The search looks 200 units either way: a link reaching further from the index is not found.
    std::u16string longLink = u"[[" + std::u16string(386, u'x') + u"]]";
    // The link is 390 units long, so index 195 has both of its ends within 200 units.
    EXPECT_TRUE(wikiLinkAt(longLink, 195).has_value());
    EXPECT_EQ(wikiLinkAt(longLink, 100), std::nullopt) << "its end lies 290 units away";
}

TEST(TextViewRules, PastedImages) {
    using namespace TextViewRules;
    // Paths that are no images are skipped, and the links are joined by a line feed with none at
    // the end. With no image left the result is nullopt, not an empty string.
    EXPECT_EQ(imageLinks({u"/p/a.png", u"/p/doc.pdf", u"/p/b.png"}), u"![](/p/a.png)\n![](/p/b.png)");
    EXPECT_EQ(imageLinks({u"/p/doc.pdf"}), std::nullopt);
    EXPECT_EQ(imageLinks({}), std::nullopt);
    // Outer white space is trimmed before the path is judged, the extension is matched without
    // regard to case, and the inner space becomes %20.
    EXPECT_EQ(imageLinkForPastedText(u"/tmp/shot 1.PNG\n"), u"![](/tmp/shot%201.PNG)");
    EXPECT_EQ(imageLinkForPastedText(u"  /tmp/a(1).png"), u"![](/tmp/a(1).png)");
    // Characters outside ASCII are encoded byte by byte from UTF-8, so one "é" gives %C3%A9; the
    // semicolon stays as it is.
    EXPECT_EQ(imageLinkForPastedText(u"/tmp/caf\u00e9;x.jpg"), u"![](/tmp/caf%C3%A9;x.jpg)");
    EXPECT_EQ(imageLinkForPastedText(u"/tmp/notes.md"), std::nullopt);
    EXPECT_EQ(imageLinkForPastedText(u"tmp/a.png"), std::nullopt) << "not absolute";
    // A line feed inside the trimmed text refuses the whole paste, even though each line alone
    // would be an image path.
    EXPECT_EQ(imageLinkForPastedText(u"/a.png\n/b.png"), std::nullopt);
    // A path that cannot be encoded (an unpaired surrogate) is used as it is.
    std::u16string odd = u"/tmp/x";
    // A universal character name may not denote a surrogate, so the unit is appended as a number.
    odd += char16_t(0xD800);
    odd += u".gif";
    EXPECT_EQ(imageLinkForPastedText(odd), u"![](" + odd + u")");
    for (const char16_t* path : {u"a.JPEG", u"/x/y.heic", u"b.Tif", u"c.svg"}) EXPECT_TRUE(isImagePath(path)) << sys::utf16ToUtf8(path);
    // The last extension decides, and it needs a name before its dot: "/x/.png" is a file name
    // that merely starts with a dot.
    for (const char16_t* path : {u"a.md", u"png", u"/x/.png", u"a.png.txt"}) EXPECT_FALSE(isImagePath(path)) << sys::utf16ToUtf8(path);
}

TEST(JumpRules, ParsingAndFiltering) {
    using namespace JumpRules;
    EXPECT_EQ(parseJumpLine(u"007"), 7);
    EXPECT_EQ(parseJumpLine(u"+12"), 12);
    EXPECT_EQ(parseJumpLine(u"0"), 0) << "a value below 1, which jumps nowhere";
    EXPECT_EQ(parseJumpLine(u"-4"), -4);
    EXPECT_EQ(parseJumpLine(u"9223372036854775807"), INT64_MAX);
    EXPECT_EQ(parseJumpLine(u"-9223372036854775808"), INT64_MIN);
    // One past the 64-bit maximum is refused rather than wrapped or clamped. Trailing characters
    // and digits outside ASCII are refused as well.
    for (const char16_t* bad : {u"", u"+", u"9223372036854775808", u"1 ", u"1a", u"\u0661\u0662", u"\u00bd"})
        EXPECT_EQ(parseJumpLine(bad), std::nullopt);
    EXPECT_EQ(filterLineDigits(u"1a2b3"), u"123");
    EXPECT_EQ(filterLineDigits(u"-4 2"), u"42");
    // The filter is wider than the parser: this same string passes here, yet parseJumpLine returns
    // nullopt for it. The filter also drops signs, so a negative number cannot come through it.
    EXPECT_EQ(filterLineDigits(u"\u0661\u0662"), u"\u0661\u0662") << "Arabic-Indic digits pass the filter";
    EXPECT_EQ(filterLineDigits(u"x\u00bd\u2167"), u"\u00bd\u2167") << "No and Nl pass too";
    // The digit takes two UTF-16 units, so it must be classified as a whole code point; judged
    // singly, its surrogates are not digits.
    EXPECT_EQ(filterLineDigits(u"\U0001D7D9!"), u"\U0001D7D9") << "a digit outside the BMP";
}

TEST(FindScan, CaseInsensitiveNonOverlappingMatches) {
    auto ranges = [](std::u16string_view text, std::u16string_view query) { return findMatches(text, query); };
    EXPECT_EQ(ranges(u"ab xx AB ab Ab", u"ab"), (std::vector<TextRange>{{0, 2}, {6, 2}, {9, 2}, {12, 2}}));
    // The search resumes after a match's end, here at 2, where one unit is too short for another
    // match.
    EXPECT_EQ(ranges(u"aaa", u"aa"), (std::vector<TextRange>{{0, 2}}));
    EXPECT_TRUE(ranges(u"abc", u"").empty());
    EXPECT_TRUE(ranges(u"", u"a").empty());
    // Simple folding: one code point for one, so "ß" finds neither "ss" nor "SS", but finds "ẞ".
    EXPECT_TRUE(ranges(u"strasse STRASSE", u"stra\u00dfe").empty());
    EXPECT_EQ(ranges(u"STRA\u1e9eE", u"stra\u00dfe"), (std::vector<TextRange>{{0, 6}}));
    // The capital, titlecase and small forms of one letter all find each other, whichever of them
    // the query holds.
    EXPECT_EQ(ranges(u"\u01c4 \u01c5 \u01c6", u"\u01c5"), (std::vector<TextRange>{{0, 1}, {2, 1}, {4, 1}}));
    // Deseret capital and small long I, outside the BMP: two units each.
    EXPECT_EQ(ranges(u"x\U00010400y\U00010428", u"\U00010428"), (std::vector<TextRange>{{1, 2}, {4, 2}}));
    EXPECT_TRUE(ranges(u"e\u0301", u"\u00e9").empty()) << "no canonical folding";
}

TEST(CompletionRules, OpeningRefreshingAndClosing) {
    using namespace CompletionRules;
    using Action = CompletionState::Action;
    // The result is where the opener starts, not the caret: "[[" occupies 4 and 5, and the caret
    // stands at 6. The empty last argument means no protected ranges.
    EXPECT_EQ(completionTrigger(u"see [[", 6, u"[", {}), 4);
    EXPECT_EQ(completionTrigger(u"see [[", 6, u"x[[", {}), 4) << "a paste ending in [[";
    EXPECT_EQ(completionTrigger(u"see [[", 6, u"x", {}), std::nullopt) << "the edit typed no [";
    EXPECT_EQ(completionTrigger(u"see [x", 6, u"[", {}), std::nullopt);
    EXPECT_EQ(completionTrigger(u"[", 1, u"[", {}), std::nullopt);
    EXPECT_EQ(completionTrigger(u"[[", 7, u"[", {}), std::nullopt);

    std::u16string text = u"a [[No]] b\nc";
    // The range is the query, from trigger + 2 to the caret. An empty query still updates the list
    // instead of hiding it.
    EXPECT_EQ(completionState(text, 4, 2), (CompletionState{Action::update, {4, 0}}));
    EXPECT_EQ(completionState(text, 6, 2), (CompletionState{Action::update, {4, 2}}));
    EXPECT_EQ(completionState(text, 8, 2).action, Action::hide) << "after \"]]\"";
    EXPECT_EQ(completionState(text, 3, 2).action, Action::hide) << "the caret went back into the opener";
    EXPECT_EQ(completionState(text, 12, 2).action, Action::hide) << "a line feed in the query";
    EXPECT_EQ(completionState(text, 40, 2).action, Action::hide);
}

TEST(CompletionRules, CommitRangeChecksTheTextAgain) {
    using CompletionRules::completionCommitRange;
    // Unlike the query range of completionState, this one starts at the trigger, so that a commit
    // replaces the opener as well: "[[No" is {2, 4}.
    EXPECT_EQ(completionCommitRange(u"a [[No", 2, 6), (TextRange{2, 4}));
    EXPECT_EQ(completionCommitRange(u"a [[", 2, 4), (TextRange{2, 2}));
    // Text before the trigger changed (an undo, a reload): the opener is no longer there.
    EXPECT_EQ(completionCommitRange(u"xa [[No", 2, 7), std::nullopt);
    EXPECT_EQ(completionCommitRange(u"a [[No", 2, 3), std::nullopt);
    EXPECT_EQ(completionCommitRange(u"a [[N\no", 2, 7), std::nullopt);
    EXPECT_EQ(completionCommitRange(u"a [[No", 2, 60), std::nullopt);
}

TEST(CompletionRules, LinkNames) {
    using CompletionRules::CompletionCandidate;
    using CompletionRules::completionLinkName;
    // Names are taken from shortest to longest until one is unambiguous: the bare name, the path
    // without its extension, then the full path.
    std::vector<CompletionCandidate> candidates = {
        {"a", "a.md"}, {"c", "x/c.md"}, {"c", "y/c.md"}, {"d", "z/d.md"}, {"d", "z/d.txt"}, {"Plan", "Plan.md"},
        {"plan", "old/plan.md"}, {"caf\xc3\xa9", "m/caf\xc3\xa9.md"}, {"Cafe\xcc\x81", "n/Cafe\xcc\x81.md"}};
    EXPECT_EQ(completionLinkName(candidates[0], candidates), "a");
    EXPECT_EQ(completionLinkName(candidates[1], candidates), "x/c") << "same name in two folders";
    EXPECT_EQ(completionLinkName(candidates[3], candidates), "z/d.md") << "same name and folder, other extension";
    EXPECT_EQ(completionLinkName(candidates[5], candidates), "Plan") << "names that differ only in case";
    EXPECT_EQ(completionLinkName(candidates[6], candidates), "old/plan");
    EXPECT_EQ(completionLinkName(candidates[7], candidates), "m/caf\xc3\xa9") << "canonically equal names";
}

TEST(CaseFoldedKey, FoldsCaseAndComposition) {
    EXPECT_EQ(text::caseFoldedKey("Notes"), "notes");
    // Full folding turns "ß" into "ss", unlike the simple folding of findMatches. The literal is
    // split because the hex escape would otherwise take the "e" as another digit.
    EXPECT_EQ(text::caseFoldedKey("Stra\xc3\x9f" "e"), text::caseFoldedKey("STRASSE"));
    EXPECT_EQ(text::caseFoldedKey("caf\xc3\xa9"), text::caseFoldedKey("CAFE\xcc\x81"));
    EXPECT_NE(text::caseFoldedKey("cafe"), text::caseFoldedKey("caf\xc3\xa9"));
}

TEST(InlineContext, SelectionOrDocument) {
    std::u16string text = u"hello world";
    auto doc = inlineContext(text, {3, 0}, false);
    EXPECT_EQ(doc.mode, InlineContext::Mode::document);
    EXPECT_EQ(doc.context, text);
    // With the flag set, the document is used although a selection exists.
    EXPECT_EQ(inlineContext(text, {0, 5}, true).mode, InlineContext::Mode::document);
    auto sel = inlineContext(text, {6, 5}, false);
    EXPECT_EQ(sel.mode, InlineContext::Mode::selection);
    EXPECT_EQ(sel.context, u"world");
    // A selection reaching past the end is clipped: units 8 to 10 remain of the 11. One that
    // starts past the end gives an empty context.
    EXPECT_EQ(inlineContext(text, {8, 50}, false).context, u"rld");
    EXPECT_EQ(inlineContext(text, {50, 5}, false).context, u"");
}

TEST(GraphemeRanges, ClustersBecomeUtf16Ranges) {
    // "e" + combining acute, a thumbs-up with a skin tone (four units), "x".
    std::u16string name = u"e\u0301\U0001F44D\U0001F3FDx";
    // Each pair is a start and an end counted in clusters, while the results are a location and a
    // length in units. The clusters start at units 0, 2 and 6 and the name ends at 7, so {1, 2}
    // becomes {2, 4}. An end beyond the third cluster is clipped, and {3, 3} is the empty range at
    // the end.
    std::vector<GraphemeRange> ranges{{0, 1}, {1, 2}, {2, 3}, {0, 3}, {2, 9}, {3, 3}};
    EXPECT_EQ(utf16Ranges(name, ranges),
              (std::vector<TextRange>{{0, 2}, {2, 4}, {6, 1}, {0, 7}, {6, 1}, {7, 0}}));
    EXPECT_EQ(utf16Ranges(u"", std::vector<GraphemeRange>{{0, 1}}), (std::vector<TextRange>{{0, 0}}));
}

}  // namespace
}  // namespace ombrel::editing
