#include "lib/system/WideText.h"

#include <gtest/gtest.h>

namespace pellarin {
namespace {

TEST(WideText, ConvertsValidTextBothWays) {
    const std::wstring wide = L"a\u00e9\u20ac\U0001F600\uD55C";
    const std::string utf8 = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xed\x95\x9c";
    EXPECT_EQ(toUtf8(wide), utf8);
    EXPECT_EQ(toUtf16(utf8), wide);
}

TEST(WideText, InvalidInputGivesEmptyText) {
    const char* invalidUtf8[] = {"\xed\xa0\x80", "\xc0\x80", "\xe2\x82",
                                 "\x80",         "a\xffz",   "\xf4\x90\x80\x80"};
    for (const char* text : invalidUtf8) {
        EXPECT_EQ(toUtf16(text), L"") << text;
    }
    EXPECT_EQ(toUtf8(std::wstring(1, wchar_t(0xD800))), "");
    EXPECT_EQ(toUtf8(std::wstring{L'a', wchar_t(0xDC00)}), "");
    EXPECT_EQ(toUtf8(L""), "");
    EXPECT_EQ(toUtf16(""), L"");
}

} // namespace
} // namespace pellarin
