/*
 * Pins down when two values of the LLM message and error types count as equal, and how roles map
 * to their texts. The checks only build values and compare them, so they need no server, fixture
 * or shared state.
 */
#include "app/agent/LlmTypes.h"
#include "tests/app/agent/LlmTestSupport.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(LlmTypesTest, EqualityIsByCaseAndPayloadWithToolInputsComparedByteForByte) {
    const ContentBlock ab = ContentBlock::ToolUse{"toolu_1", "search_notes", R"({"a":1,"b":2})"};
    const ContentBlock ba = ContentBlock::ToolUse{"toolu_1", "search_notes", R"({"b":2,"a":1})"};
    // Both inputs are the same JSON object, but the keys stand in a different order, so the bytes
    // differ and so do the blocks.
    EXPECT_NE(ab, ba);
    EXPECT_EQ(ab, (ContentBlock::ToolUse{"toolu_1", "search_notes", R"({"a":1,"b":2})"}));
    EXPECT_NE(ContentBlock(ContentBlock::Text{"x"}), ContentBlock(ContentBlock::ToolResult{"x", "x", false}));
    EXPECT_EQ((ChatMessage{Role::User, {ContentBlock::Text{"hi"}}}), (ChatMessage{Role::User, {ContentBlock::Text{"hi"}}}));
    EXPECT_NE((ChatMessage{Role::User, {ContentBlock::Text{"hi"}}}), (ChatMessage{Role::Assistant, {ContentBlock::Text{"hi"}}}));

    EXPECT_EQ(LlmError(LlmError::RateLimited{}), LlmError(LlmError::RateLimited{}));
    // A rate limit with no value given is not the same as one of 0.0.
    EXPECT_NE(LlmError(LlmError::RateLimited{}), LlmError(LlmError::RateLimited{0.0}));
    EXPECT_EQ(LlmError(LlmError::RateLimited{30.0}), LlmError(LlmError::RateLimited{30}));
    // The payload text is equal here; only the case differs.
    EXPECT_NE(LlmError(LlmError::Transport{"x"}), LlmError(LlmError::Decoding{"x"}));
    EXPECT_NE(LlmError(LlmError::ApiError{"a", "m"}), LlmError(LlmError::ApiError{"b", "m"}));
}

TEST(LlmTypesTest, RolesRoundTripThroughTheirTextsOnly) {
    for (Role role : {Role::User, Role::Assistant}) EXPECT_EQ(roleFromString(roleText(role)), role);
    EXPECT_EQ(roleText(Role::User), "user");
    EXPECT_EQ(roleText(Role::Assistant), "assistant");
    // Matching is exact: a capital, a leading space or empty text gives no role, not a default
    // one.
    for (const char* other : {"system", "User", "", " user"}) EXPECT_EQ(roleFromString(other), std::nullopt) << other;
}

}  // namespace
}  // namespace ombrel
