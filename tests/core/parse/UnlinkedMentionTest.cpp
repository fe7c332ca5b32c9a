// The rule both the index's unlinked mentions and the workspace's mention linking use.
#include <gtest/gtest.h>

#include "core/parse/UnlinkedMention.h"

namespace ombrel {
namespace {

struct Case {
    const char16_t* name;
    const char16_t* line;
    std::optional<std::pair<int32_t, int32_t>> expected;  // start, end
};

TEST(UnlinkedMention, FullCaseFoldingWholeCharactersAndLinks) {
    const Case cases[] = {
        {u"Foo Bar", u"see foo bar and [[Foo Bar]]", std::pair{4, 11}},
        {u"foo", u"[[foo]] and [[x|foo]]", std::nullopt},
        {u"foo", u"[[foo]] then foo", std::pair{13, 16}},
        {u"foo", u"[[a#foo]] food", std::pair{10, 13}},  // inside a longer word still counts
        {u"]] and", u"[[a]] and b", std::pair{3, 9}},    // only partly inside a link: unlinked
        {u"foo", u"[[foo] foo", std::pair{2, 5}},        // not a complete link
        {u"", u"foo", std::nullopt},
        // Full folding: ß is "ss", the capital sharp s too; half of its folding is no occurrence.
        {u"Straße", u"die STRASSE", std::pair{4, 11}},
        {u"STRASSE", u"die Straße hier", std::pair{4, 10}},
        {u"strasse", u"STRA\u1E9EE", std::pair{0, 6}},
        {u"Stras", u"die Straße", std::nullopt},
        {u"Strass", u"die Straße", std::pair{4, 9}},
        {u"Straße", u"[[Straße]] and [[STRASSE]]", std::nullopt},
        // Final and medial sigma fold alike.
        {u"Σίσυφος", u"ο ΣΊΣΥΦΟΣ", std::pair{2, 9}},
        {u"Σίσυφος", u"σίσυφοσ", std::pair{0, 7}},
        // The dotted capital I folds to "i" and a combining dot: it names only texts that keep the dot.
        {u"İstanbul", u"in i\u0307stanbul", std::pair{3, 12}},
        {u"İstanbul", u"İSTANBUL", std::pair{0, 8}},
        {u"İstanbul", u"ISTANBUL", std::nullopt},
        {u"istanbul", u"İstanbul", std::nullopt},
        {u"\U0001F600x", u"a \U0001F600X", std::pair{2, 5}},
    };
    for (const Case& c : cases) {
        const auto found = firstUnlinkedMention(c.name, c.line);
        std::optional<std::pair<int32_t, int32_t>> got;
        if (found) got = std::pair{found->start, found->end};
        EXPECT_EQ(got, c.expected) << &c - cases;
    }
}

}  // namespace
}  // namespace ombrel
