#include "lib/text/Hex.h"

#include <gtest/gtest.h>

namespace pellarin {
namespace {

TEST(Hex, LowerCaseTwoDigitsPerByte) {
    const Bytes bytes{0x00, 0xAB, 0xFF};
    EXPECT_EQ(toHex(bytes), "00abff");
    EXPECT_EQ(toHex(Bytes{}), "");
    EXPECT_EQ(toHex(asBytes("\x12\x9f")), "129f");
}

} // namespace
} // namespace pellarin
