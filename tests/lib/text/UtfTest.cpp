#include "lib/text/Utf.h"

#include <gtest/gtest.h>

namespace pellarin {
namespace {

TEST(Utf, Utf16LengthCountsUnitsAsABrowserDoes) {
    const struct {
        const char* text;
        std::uint64_t length;
    } cases[] = {
        {"", 0},
        {"a", 1},
        {"\xc3\xa9", 1},
        {"\xe2\x82\xac", 1},
        {"\xf0\x9f\x98\x80", 2},
        {"a\xf0\x9f\x98\x80\xc3\xa9", 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16Length(c.text), c.length) << c.text;
    }
}

TEST(Utf, CodePointsRoundTripThroughUtf8AndUtf16) {
    const std::u32string points = U"a\u00e9\u20ac\U0001F600\U0010FFFF";
    const std::string utf8 = encodeUtf8(points);
    EXPECT_EQ(utf8, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf");
    EXPECT_EQ(decodeUtf8(utf8), points);
    EXPECT_EQ(codePointsFromUtf16(utf16FromCodePoints(points)), points);
}

TEST(Utf, SurrogatePairsAndLoneSurrogates) {
    EXPECT_EQ(utf16FromCodePoints(U"\U0001F600"), (std::u16string{0xD83D, 0xDE00}));
    EXPECT_EQ(codePointsFromUtf16(std::u16string{0xD83D, 0xDE00}), U"\U0001F600");
    EXPECT_EQ(codePointsFromUtf16(std::u16string{0xD83D}), std::u32string(1, 0xD83D));
    EXPECT_EQ(codePointsFromUtf16(std::u16string{0xDE00, 0xD83D}),
              (std::u32string{0xDE00, 0xD83D}));
}

TEST(Utf, DecodeKeepsTheBitsOfASequenceCutShort) {
    EXPECT_EQ(decodeUtf8("\xe2\x82"), std::u32string(1, (0x2 << 6) | 0x2));
}

} // namespace
} // namespace pellarin
