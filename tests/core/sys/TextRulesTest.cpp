#include <gtest/gtest.h>

#include "core/sys/DataPaths.h"
#include "core/sys/Text.h"
#include "tests/support/TempDir.h"

using namespace ombrel;

TEST(ScratchpadTitle, FirstLineWithTextAsWrittenCutToThirtyCharacters) {
    const std::string letters38 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL";
    // A family of four joined by zero-width joiners: one user-perceived character.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D"
                               "\xF0\x9F\x91\xA6";
    std::string thirtyOneFamilies;
    for (int i = 0; i < 31; ++i) thirtyOneFamilies += family;
    struct {
        std::string text;
        std::string title;
    } cases[] = {
        {"\n   \n  " + letters38 + "\nrest", "  " + letters38.substr(0, 28)},
        {"", "Empty Scratchpad"},
        {" \t\n\r\n \xC2\xA0 \xE2\x80\xA8\t", "Empty Scratchpad"},  // spaces, tabs, NBSP, line breaks only
        {"Groceries\nmilk", "Groceries"},
        {"  indented  \n", "  indented  "},                             // kept as written
        {"first\xC2\x85second", "first"},                                // NEL ends a line
        {"\xE2\x80\xA9\xE2\x80\xA8last", "last"},                         // paragraph and line separators
        {"a\rb", "a"},
        {"\x0B\x0C" "vertical", "vertical"},                              // VT and FF end lines too
        {"cafe\xCC\x81" + std::string(40, 'x'), "cafe\xCC\x81" + std::string(26, 'x')},  // é is one character
        {thirtyOneFamilies, thirtyOneFamilies.substr(0, 30 * family.size())},
        {std::string(30, 'z'), std::string(30, 'z')},
    };
    for (const auto& c : cases) EXPECT_EQ(text::scratchpadTitle(c.text), c.title) << c.text;
}

TEST(ScratchpadTitle, LongLinesAndLongClustersAreCutAtACharacterBoundary) {
    EXPECT_EQ(text::scratchpadTitle(std::string(1'000'000, 'q')), std::string(30, 'q'));
    // One base letter with 5,000 combining marks, then more letters: the first character is longer than any prefix
    // a quick look would take, and stays whole.
    std::string heavy = "e";
    for (int i = 0; i < 5000; ++i) heavy += "\xCC\x81";
    EXPECT_EQ(text::scratchpadTitle(heavy + std::string(40, 'k')), heavy + std::string(29, 'k'));
}

TEST(ConfigRoot, XdgConfigHomeOnlyWhenAbsoluteElseHomeConfig) {
    test::ScopedHome home;
    struct {
        const char* xdg;
        std::string root;
    } cases[] = {{nullptr, home.path() + "/.config"},
                 {"", home.path() + "/.config"},
                 {"relative/config", home.path() + "/.config"},
                 {"/x", "/x"},
                 {"/x/y/", "/x/y"}};
    for (const auto& c : cases) {
        test::ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(sys::configRoot(), c.root) << (c.xdg ? c.xdg : "(unset)");
    }
}
