#include "core/tools/PageFetchGuard.h"

#include <gtest/gtest.h>

namespace ombrel::tools {
namespace {

TEST(PageFetchGuard, AcceptsOnlyPublicHttpURLsAsWrittenAndTrimmed) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"https://example.com/a?b=1", "https://example.com/a?b=1"},
        {"  http://example.com/\n", "http://example.com/"},
        {"HTTPS://example.com/", std::nullopt},  // the scheme as written
        {"ftp://example.com/", std::nullopt},
        {"example.com", std::nullopt},
        {"https://", std::nullopt},
        {"https://user:secret@example.com/", std::nullopt},
        {"http://localhost:8080/", std::nullopt},
        {"http://127.0.0.1/", std::nullopt},
        {"http://[::1]/", std::nullopt},
        {"http://10.1.2.3/", std::nullopt},
        {"http://192.168.0.1/", std::nullopt},
        {"http://169.254.169.254/latest", std::nullopt},
        {"http://[fe80::1%25eth0]/", std::nullopt},
        {"https://example.com/" + std::string(PageFetchGuard::kMaxURLBytes, 'a'), std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(PageFetchGuard::validatedURL(text), expected) << text;
}

// Internal addresses hidden in other address forms, and multicast and broadcast, are refused like the plain
// ones; the same forms of public addresses pass. Names are never resolved here.
TEST(PageFetchGuard, InternalAddressesInEveryFormAreRefused) {
    for (const char* url : {"http://[::127.0.0.1]/", "http://[::10.0.0.1]/", "http://[64:ff9b::7f00:1]/",
                            "http://[64:ff9b::192.168.0.1]/", "http://[2002:7f00:1::]/", "http://[2002:a9fe:a9fe::1]/",
                            "http://224.0.0.1/", "http://239.255.255.250/", "http://255.255.255.255/",
                            "http://[ff02::1]/", "http://[ff05::fb]/", "http://[::]/", "http://[::ffff:10.0.0.1]/",
                            // benchmarking, protocol assignments, reserved; this machine's stock host names
                            "http://198.18.0.1/", "http://198.19.255.254/", "http://192.0.0.1/", "http://240.0.0.1/",
                            "http://254.1.2.3/", "http://[::ffff:198.18.0.1]/", "http://localhost.localdomain/",
                            "http://LOCALHOST.LOCALDOMAIN./x", "http://ip6-localhost:8080/", "http://ip6-loopback/"})
        EXPECT_EQ(PageFetchGuard::validatedURL(url), std::nullopt) << url;
    for (const char* url : {"http://8.8.8.8/", "http://[64:ff9b::808:808]/", "http://[2002:808:808::1]/",
                            "http://[2001:4860:4860::8888]/", "http://223.255.255.255/", "http://[::8.8.8.8]/",
                            "https://internal.example.org/", "http://198.17.255.255/", "http://198.20.0.1/",
                            "http://192.0.1.1/", "http://239.0.0.0.example/", "http://localdomain/",
                            "http://ip6-localhost.example.org/"})
        EXPECT_EQ(PageFetchGuard::validatedURL(url), std::optional<std::string>(url)) << url;
}

// What the filter once let through, each beside a public neighbour that still passes: the documentation and
// retired relay ranges, IPv4 carried in the IPv4-translated form, special IPv6 prefixes, and hosts that browsers
// (and so the reader) read as an internal address: other numeric forms, a trailing dot, and names that
// international domain name mapping turns into one.
TEST(PageFetchGuard, SpecialPurposeRangesAndDisguisedAddressesAreRefused) {
    const struct {
        const char* refused;
        const char* passes;
    } cases[] = {
        {"http://192.0.2.1/", "http://192.0.3.1/"},
        {"http://198.51.100.7/", "http://198.51.101.7/"},
        {"https://203.0.113.255/x", "https://203.0.114.1/x"},
        {"http://192.88.99.1/", "http://192.88.100.1/"},
        {"http://[2001:db8::1]/", "http://[2001:db9::1]/"},
        {"http://[::ffff:0:127.0.0.1]/", "http://[::ffff:0:8.8.8.8]/"},
        {"http://[::ffff:0:10.0.0.1]:8080/", "http://[::fffe:0:10.0.0.1]/"},
        {"http://[::ffff:192.0.2.1]/", "http://[::ffff:192.0.1.1]/"},
        {"http://[64:ff9b:1::a00:1]/", "http://[64:ff9b:2::a00:1]/"},
        {"http://[64:ff9b:1:ffff::8.8.8.8]/", "http://[64:ff9b::8.8.8.8]/"},
        {"http://[2001::1]/", "http://[2001:1::1]/"},
        {"http://[2001:0:4136:e378:8000:63bf:3fff:fdd2]/", "http://[2001:4860:4860::8844]/"},
        {"http://[fec0::1]/", "http://[fe00::1]/"},
        {"http://[feff:ffff::1]/", "http://[2a00:1450::1]/x"},
        {"http://[100::1]/", "http://[100:0:0:1::1]/"},
        {"http://[2002:c000:201::1]/", "http://[2002:c000:301::1]/"},
        {"http://127.0.0.1./", "http://8.8.8.8./"},
        {"http://127.1/", "http://8.8.8.8.example/"},
        {"http://0x7f.0.0.1/", "http://0x8.8.8.8/"},
        {"http://2130706433/", "http://134744072/"},
        {"http://127%2E0%2E0%2E1/", "http://8%2E8%2E8%2E8/"},
        {"http://127\u30020\u30020\u30021/", "http://8\u30028\u30028\u30028/"},
        {"http://\u2460\u2461\u2466.\u24EA.\u24EA.\u2460/", "http://\u2467.\u2467.\u2467.\u2467/"},
        // full-width digits, full stops and letters
        {"http://\uFF11\uFF10\uFF0E\uFF10\uFF0E\uFF10\uFF0E\uFF11/",
         "http://\uFF18\uFF0E\uFF18\uFF0E\uFF18\uFF0E\uFF18/"},
        {"http://\uFF4C\uFF4F\uFF43\uFF41\uFF4C\uFF48\uFF4F\uFF53\uFF54/",
         "http://\uFF45\uFF58\uFF41\uFF4D\uFF50\uFF4C\uFF45.com/"},
        {"http://169\uFF61254\uFF61169\uFF61254/latest", "http://m\u00FCnchen.de/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PageFetchGuard::validatedURL(c.refused), std::nullopt) << c.refused;
        EXPECT_EQ(PageFetchGuard::validatedURL(c.passes), std::optional<std::string>(c.passes)) << c.passes;
    }
}

TEST(PageFetchGuard, CutsAfterWholeUserPerceivedCharacters) {
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // one character
    const std::string accented = "e\xCC\x81";                                                               // é, two scalars
    std::string text;
    for (int i = 0; i < 5000; ++i) text += family + accented + "ab";
    // 20,000 characters exactly: nothing to cut.
    EXPECT_EQ(PageFetchGuard::cutAtCharacters(text, 20'000), std::nullopt);
    EXPECT_EQ(PageFetchGuard::cutAtCharacters(text + "x", 20'000), text.size());
    // The cut never splits a character, however far the prefix has to grow.
    EXPECT_EQ(PageFetchGuard::cutAtCharacters(text, 3), family.size() + accented.size() + 1);
    EXPECT_EQ(PageFetchGuard::cutAtCharacters(text, 1), family.size());
    EXPECT_EQ(PageFetchGuard::cutAtCharacters("abc", 3), std::nullopt);
}

}  // namespace
}  // namespace ombrel::tools
