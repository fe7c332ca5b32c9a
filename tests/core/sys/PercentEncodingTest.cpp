/*
 * Checks percent-encoding of paths in both directions, and that malformed escapes are refused.
 */
#include <gtest/gtest.h>

#include "core/sys/PercentEncoding.h"

using namespace ombrel;

TEST(PercentEncoding, EncodesEveryByteOutsideThePathSet) {
    struct {
        // A std::string, so that the row with a zero byte keeps all three bytes.
        std::string path;
        const char* encoded;
    } cases[] = {
        {"/t/V1/Caf\xC3\xA9 notes/a b#c.md", "/t/V1/Caf%C3%A9%20notes/a%20b%23c.md"},
        {"%", "%25"},
        {"?", "%3F"},
        {"AZaz09-._~!$&'()*+,;=:@/", "AZaz09-._~!$&'()*+,;=:@/"},
        {"\"<>\\^`{|}[]", "%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D"},
        {"a\xFF\x01\x7F", "a%FF%01%7F"},
        {std::string("a\0b", 3), "a%00b"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sys::percentEncodePath(c.path), c.encoded) << c.path;
        // Every row must also decode back to the same bytes, including those that are not valid
        // UTF-8.
        EXPECT_EQ(sys::percentDecode(c.encoded), c.path) << c.encoded;
    }
}

TEST(PercentEncoding, DecodesToBytesAndRefusesMalformedEscapes) {
    struct {
        const char* text;
        // One bad escape refuses the whole text: "ab%4" gives no value, not "ab". A plus sign
        // stays a plus sign.
        std::optional<std::string> decoded;
    } cases[] = {
        {"%c3%a9", "\xC3\xA9"},  // lower-case hex too
        {"%FF", "\xFF"},         // bytes that are not UTF-8 stay bytes
        {"a+b", "a+b"},
        {"%", std::nullopt},
        {"%4", std::nullopt},
        {"ab%4", std::nullopt},
        {"%zz", std::nullopt},
        {"%G0", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sys::percentDecode(c.text), c.decoded) << c.text;
}
