#include "lib/unicode/CharCategory.h"

#include <gtest/gtest.h>

namespace pellarin::unicode {
namespace {

// The native build compares every code point with the system's ICU; these cases also run in the
// Windows build and cover the ranges UnicodeData.txt lists only by their first and last entries.
TEST(CharCategory, UsesIcuNumbersAcrossRangesAndBeyondTheLastCodePoint) {
    struct Case {
        char32_t codePoint;
        int category;
    };
    const Case cases[] = {
        {U'A', 1},     {U'a', 2},     {0x01C5, 3},     {0x02B0, 4},  {0xAC00, 5},  {0xD7A3, 5},
        {0x4E00, 5},   {0x2A6DF, 5},  {0x0301, 6},     {0x20DD, 7},  {0x0903, 8},  {U'7', 9},
        {0x2160, 10},  {0x00B2, 11},  {U' ', 12},      {0x2028, 13}, {0x2029, 14}, {U'\t', 15},
        {0x200D, 16},  {0xE000, 17},  {0x10FFFD, 17},  {0xD800, 18}, {0xDFFF, 18}, {U'-', 19},
        {U'(', 20},    {U')', 21},    {U'_', 22},      {U'?', 23},   {U'<', 24},   {0x20AC, 25},
        {U'^', 26},    {0x1F600, 27}, {0x00AB, 28},    {0x00BB, 29}, {0x0378, 0},  {0xFFFE, 0},
        {0x10FFFF, 0}, {0x110000, 0}, {0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<int>(charType(c.codePoint)), c.category)
            << std::hex << static_cast<unsigned>(c.codePoint);
    }
}

} // namespace
} // namespace pellarin::unicode
