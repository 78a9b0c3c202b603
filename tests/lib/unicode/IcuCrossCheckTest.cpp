// Compares the Unicode layer with the system's ICU (same Unicode version) on every code point and
// on a large sample of generated strings. Native only: ICU never ships with the host.
#include "lib/text/Utf.h"
#include "lib/unicode/CharCategory.h"
#include "tests/lib/unicode/UnicodeTestSupport.h"

#include <array>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <vector>

namespace pellarin::unicode {
namespace {

std::u16string icuNfc(const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* const normalizer = unorm2_getNFCInstance(&status);
    std::u16string out(text.size() * 3 + 16, u'\0');
    const int32_t length =
        unorm2_normalize(normalizer, text.data(), static_cast<int32_t>(text.size()), out.data(),
                         static_cast<int32_t>(out.size()), &status);
    EXPECT_LE(status, U_ZERO_ERROR);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// One iterator for the whole run: opening one costs more than the walk.
std::vector<std::int32_t> icuBoundaries(const std::u16string& text) {
    static UBreakIterator* const iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* const opened = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        EXPECT_LE(status, U_ZERO_ERROR);
        return opened;
    }();
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(iterator, text.data(), static_cast<int32_t>(text.size()), &status);
    EXPECT_LE(status, U_ZERO_ERROR);
    std::vector<std::int32_t> out;
    for (int32_t b = ubrk_next(iterator); b != UBRK_DONE; b = ubrk_next(iterator)) {
        out.push_back(b);
    }
    return out;
}

std::string describe(const std::u16string& text) {
    std::string out;
    for (const char16_t unit : text) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X ", static_cast<unsigned>(unit));
        out += hex;
    }
    return out;
}

TEST(IcuCrossCheck, GeneralCategoryOfEveryCodePoint) {
    ASSERT_EQ(U_UNICODE_VERSION[0], '1');
    ASSERT_EQ(U_UNICODE_VERSION[1], '5');
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        ASSERT_EQ(static_cast<int>(charType(static_cast<char32_t>(c))), u_charType(c))
            << std::hex << c;
    }
}

TEST(IcuCrossCheck, NfcOfEverySingleCodePoint) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const std::u16string text = utf16FromCodePoints(std::u32string(1, c));
        ASSERT_EQ(normalizeToNfc(text), icuNfc(text)) << describe(text);
    }
}

// Each code point in contexts that exercise every grapheme rule, before and after it.
TEST(IcuCrossCheck, BoundariesAroundEveryCodePoint) {
    const std::u32string contexts = U"\u0301\u200D\U0001F1E6\u1161\u11A8\u0600\r\u0903\U0001F600a";
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        std::u32string text(1, c);
        for (const char32_t context : contexts) {
            text += context;
            text += c;
        }
        text += c;
        const std::u16string units = utf16FromCodePoints(text);
        ASSERT_EQ(graphemeBoundaries(units), icuBoundaries(units)) << describe(units);
    }
}

// Pieces that exercise composition, reordering and every grapheme rule.
const std::vector<std::pair<char32_t, char32_t>> pieceRanges = {
    {U'a', U'z'},       {0x00C0, 0x017F},   {0x0300, 0x036F},   {0x0591, 0x05C7},
    {0x0900, 0x097F},   {0x0E30, 0x0E4E},   {0x1AB0, 0x1AFF},   {0x20D0, 0x20F0},
    {0x1100, 0x115F},   {0x1160, 0x11A7},   {0x11A8, 0x11FF},   {0xAC00, 0xAC40},
    {0xD788, 0xD7A3},   {0xA960, 0xA97F},   {0xD7B0, 0xD7FF},   {0x1F600, 0x1F64F},
    {0x1F466, 0x1F469}, {0x1F3FB, 0x1F3FF}, {0x1F1E6, 0x1F1FF}, {0x200C, 0x200D},
    {0xFE0E, 0xFE0F},   {0x2764, 0x2764},   {0x0600, 0x0605},   {0x110BD, 0x110BD},
    {0x0903, 0x0903},   {U'\r', U'\r'},     {U'\n', U'\n'},     {0x0000, 0x001F},
    {0xD800, 0xDFFF},   {0x1D15E, 0x1D164}, {0x0F71, 0x0F81},   {0xE0020, 0xE007F},
};

std::u16string randomText(std::mt19937& random) {
    std::uniform_int_distribution<std::size_t> lengthOf(1, 12);
    std::uniform_int_distribution<std::size_t> rangeOf(0, pieceRanges.size());
    std::u32string text;
    for (std::size_t n = lengthOf(random); n > 0; --n) {
        const std::size_t pick = rangeOf(random);
        if (pick == pieceRanges.size()) {
            text += std::uniform_int_distribution<char32_t>(0, 0x10FFFF)(random);
            continue;
        }
        const auto [first, last] = pieceRanges[pick];
        text += std::uniform_int_distribution<char32_t>(first, last)(random);
    }
    return utf16FromCodePoints(text);
}

TEST(IcuCrossCheck, NfcAndBoundariesOfGeneratedStrings) {
    std::mt19937 random(20261221);
    for (int i = 0; i < 300000; ++i) {
        const std::u16string text = randomText(random);
        ASSERT_EQ(normalizeToNfc(text), icuNfc(text)) << describe(text);
        ASSERT_EQ(graphemeBoundaries(text), icuBoundaries(text)) << describe(text);
    }
}

} // namespace
} // namespace pellarin::unicode
