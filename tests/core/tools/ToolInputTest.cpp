#include "core/tools/ToolInput.h"

#include <gtest/gtest.h>

#include <limits>

namespace ombrel::tools {
namespace {

TEST(ToolInput, BytesThatAreNotAJsonObjectReadAsNoKeys) {
    for (const char* bytes : {"", "not json", "[\"query\"]", "\"query\"", "42", "{\"query\": \"x\""}) {
        const auto input = ToolInput::fromBytes(bytes);
        EXPECT_EQ(input.text("query"), std::nullopt) << bytes;
        EXPECT_EQ(input.wholeNumber("query"), std::nullopt) << bytes;
    }
    const auto input = ToolInput::fromBytes(R"({"query": "thorium", "limit": 5, "tag": ""})");
    EXPECT_EQ(input.text("query"), "thorium");
    EXPECT_EQ(input.text("limit"), std::nullopt);  // another kind counts as absent
    EXPECT_EQ(input.text("tag"), "");
    EXPECT_EQ(input.nonEmptyText("tag"), std::nullopt);
}

TEST(ToolInput, WholeNumbersOnlyAndSaturatedBeyondTheRange) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"5", 5},
        {"5.0", 5},
        {"-3", -3},
        {"0", 0},
        {"1e2", 100},
        {"5.5", std::nullopt},
        {"-0.5", std::nullopt},
        {"\"5\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[5]", std::nullopt},
        {"18446744073709551615", kMax},
        {"1e300", kMax},
        {"-1e300", kMin},
        {"-9223372036854775808", kMin},
    };
    for (const auto& [value, expected] : cases) {
        const auto input = ToolInput::fromBytes(std::string(R"({"limit": )") + value + "}");
        EXPECT_EQ(input.wholeNumber("limit"), expected) << value;
    }
    // ParvaneMCP's rule for the same values truncates fractions instead.
    EXPECT_EQ(ToolInput::fromBytes(R"({"limit": 5.5})").integer("limit"), 5);
}

}  // namespace
}  // namespace ombrel::tools
