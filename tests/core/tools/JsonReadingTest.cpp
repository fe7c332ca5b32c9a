#include "core/tools/JsonReading.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrel::tools {
namespace {

using Json = nlohmann::ordered_json;

// The value read is the library's own, in its key order: compared as the text each gives.
TEST(JsonReading, ReadsWhatTheLibraryReadsKeysInOrderAndRepeatsSettledAlike) {
    for (const char* text : {
             R"({"b":1,"a":2,"c":{"z":[1,2,{"y":null,"x":true}],"w":"caf\u00e9"}})",
             R"({"k":1,"k":2})",                                        // last value
             R"({"a":1,"b":2,"a":3,"c":4,"b":5})",                      // at the first place
             R"({"a":{"x":1},"a":{"y":2}})",                            // a whole value replaced
             R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k3":33,"k9":9,"k0":"z"})",
             R"([{"a":1,"a":2},{"b":1},[],{}])",
             R"("e\u0301", 1.5e3)",  // not one value: both refuse it
             R"(-0.0)", R"(18446744073709551615)", R"(-9223372036854775808)", R"("\ud83d\ude00")",
         }) {
        const auto read = readJson(text);
        const Json expected = Json::parse(text, nullptr, false);
        ASSERT_EQ(read.value.has_value(), !expected.is_discarded()) << text;
        if (read.value) EXPECT_EQ(read.value->dump(), expected.dump()) << text;
        EXPECT_FALSE(read.tooDeep) << text;
    }
    for (const char* text : {"", "{", "{\"a\":1,}", "[1e400]", "{\"a\":1} x", "nul"})
        EXPECT_FALSE(readJson(text).value.has_value()) << text;
}

TEST(JsonReading, RefusesNestingPastTheBoundWithoutBuildingIt) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(readJson(nested(128), 128).value.has_value());
    const auto deeper = readJson(nested(129), 128);
    EXPECT_FALSE(deeper.value.has_value());
    EXPECT_TRUE(deeper.tooDeep);
    // A broken text that is also too deep says so.
    EXPECT_TRUE(readJson(nested(300).substr(0, 200), 128).tooDeep);
    EXPECT_FALSE(readJson("{\"a\":", 128).tooDeep);
}

// An object of n keys cost n² with the library's ordered reader: 300,000 keys took many minutes. Read here in
// one pass, keeping their order, with a repeat settled as above.
TEST(JsonReading, AnObjectOfManyKeysKeepsThemAllInOrder) {
    constexpr int kKeys = 300'000;
    std::string text = "{";
    for (int i = 0; i < kKeys; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k7\":\"again\"}";
    const auto read = readJson(text);
    ASSERT_TRUE(read.value.has_value());
    ASSERT_EQ(read.value->size(), static_cast<std::size_t>(kKeys));
    const auto& object = read.value->get_ref<const Json::object_t&>();
    EXPECT_EQ(object.begin()[0].first, "k0");
    EXPECT_EQ(object.begin()[7].first, "k7");
    EXPECT_EQ(object.begin()[7].second, "again");
    EXPECT_EQ(object.begin()[kKeys - 1].first, "k" + std::to_string(kKeys - 1));
}

}  // namespace
}  // namespace ombrel::tools
