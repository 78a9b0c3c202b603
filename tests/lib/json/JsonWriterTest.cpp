#include "lib/json/JsonWriter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace pellarin {
namespace {

TEST(JsonWriter, NumbersUseIntegersOrShortestRoundTripDigits) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {3.0, "3"},
        {-7.0, "-7"},
        {-0.0, "0"},
        {86400.0, "86400"},
        {9007199254740991.0, "9007199254740991"},
        {9007199254740992.0, "9007199254740992"},
        {0.1, "0.1"},
        {0.001, "0.001"},
        {0.0001, "1e-04"},
        {1e-7, "1e-07"},
        {2.5e-5, "2.5e-05"},
        {1234.5, "1234.5"},
        {-1234.5, "-1234.5"},
        {1e20, "1e+20"},
        {1.5e300, "1.5e+300"},
        {123456.7, "123456.7"},
        {1.7e22, "1.7e+22"},
        {1766000000.25, "1766000000.25"},
        {std::nan(""), "null"},
        {inf, "null"},
        {-inf, "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serializeJson(JsonValue(c.value)), c.text) << c.text;
    }
}

TEST(JsonWriter, StringsEscapeOnlyWhatJsonRequires) {
    const struct {
        std::string value;
        const char* text;
    } cases[] = {
        {"a\"b\\c\t", R"("a\"b\\c\t")"},
        {"\x08\x0c\n\r", R"("\b\f\n\r")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"a/b\x7f", "\"a/b\x7f\""},
        {"\xc3\xa9", "\"\xc3\xa9\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serializeJson(JsonValue(c.value)), c.text);
    }
}

// Long strings are judged eight bytes at a time: every byte at every place of two such steps and a
// tail must be escaped exactly as on its own.
TEST(JsonWriter, EveryByteAtEveryPlaceOfALongStringIsEscapedAsOnItsOwn) {
    for (int byte = 0; byte < 256; ++byte) {
        const std::string alone = serializeJson(JsonValue(std::string(1, static_cast<char>(byte))));
        const std::string escaped = alone.substr(1, alone.size() - 2);
        for (std::size_t at = 0; at < 19; ++at) {
            std::string value(19, 'a');
            value[at] = static_cast<char>(byte);
            const std::string expected = "\"" + std::string(at, 'a') + escaped +
                                         std::string(18 - at, 'a') + "\"";
            ASSERT_EQ(serializeJson(JsonValue(value)), expected) << byte << " at " << at;
        }
    }
}

TEST(JsonWriter, ContainersAreCompactWithKeysInByteOrder) {
    EXPECT_EQ(serializeJson(JsonValue::array({})), "[]");
    EXPECT_EQ(serializeJson(JsonValue::object({})), "{}");
    EXPECT_EQ(serializeJson(JsonValue::array({JsonValue(), true, false})), "[null,true,false]");

    const JsonValue object = JsonValue::object({{"b", 1.0}, {"a", 2.0}, {"c", 3.0}});
    EXPECT_EQ(serializeJson(object), R"({"a":2,"b":1,"c":3})");
    EXPECT_EQ(object.members[0].key, "b") << "the order in memory is unchanged";

    const JsonValue keys =
        JsonValue::object({{"\xc3\xa9", 1.0}, {"ab", 2.0}, {"a", 3.0}, {"B", 4.0}, {"", 5.0}});
    EXPECT_EQ(serializeJson(keys), "{\"\":5,\"B\":4,\"a\":3,\"ab\":2,\"\xc3\xa9\":1}");
}

TEST(JsonWriter, RepeatedKeyIsWrittenOnceWithItsLastValue) {
    const JsonValue object =
        JsonValue::object({{"a", 1.0}, {"b", 0.0}, {"a", 2.0}, {"a", JsonValue("x")}});
    EXPECT_EQ(serializeJson(object), R"({"a":"x","b":0})");
    ASSERT_NE(object.find("a"), nullptr);
    EXPECT_EQ(object.find("a")->text, "x");
}

TEST(JsonValue, FindAndSet) {
    JsonValue object = JsonValue::object({{"a", 1.0}, {"b", 2.0}});
    EXPECT_EQ(object.find("c"), nullptr);
    EXPECT_EQ(JsonValue(1.0).find("a"), nullptr) << "only objects have members";
    EXPECT_EQ(JsonValue::object({{"ab", 1.0}}).find("a"), nullptr);

    object.set("a", JsonValue("x"));
    object.set("c", true);
    EXPECT_EQ(serializeJson(object), R"({"a":"x","b":2,"c":true})");
    ASSERT_EQ(object.members.size(), 3u);
    EXPECT_EQ(object.members[0].key, "a") << "set replaces in place";
    EXPECT_EQ(object.members[2].key, "c") << "set appends a new key";
}

TEST(JsonValue, CopiesAreDeepAndMovesLeaveEmptySlots) {
    JsonValue original = JsonValue::object({{"list", JsonValue::array({JsonValue("text")})}});
    JsonValue copy = original;
    copy.set("list", JsonValue::array({}));
    EXPECT_EQ(serializeJson(original), R"({"list":["text"]})");

    JsonValue moved = std::move(original);
    EXPECT_EQ(serializeJson(moved), R"({"list":["text"]})");
    EXPECT_TRUE(original.members.empty()); // NOLINT(bugprone-use-after-move)
}

} // namespace
} // namespace pellarin
