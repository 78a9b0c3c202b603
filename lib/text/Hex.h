// Lower-case hexadecimal text: digests, identifiers, random names.
#pragma once

#include "lib/Bytes.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace pellarin {

std::string toHex(ByteView bytes);

// The digits toHex writes: 0-9 and a-f, nothing else.
constexpr bool isLowerHexDigit(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The value of one hexadecimal digit of either case, or -1.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Exactly length such digits.
bool isLowerHex(std::string_view text, std::size_t length);

} // namespace pellarin
