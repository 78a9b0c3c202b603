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

// Exactly length such digits.
bool isLowerHex(std::string_view text, std::size_t length);

} // namespace pellarin
