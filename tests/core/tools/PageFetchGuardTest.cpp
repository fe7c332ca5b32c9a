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
