#include "lib/text/Hex.h"

#include <algorithm>

namespace pellarin {

std::string toHex(ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

bool isLowerHex(std::string_view text, std::size_t length) {
    return text.size() == length && std::ranges::all_of(text, isLowerHexDigit);
}

} // namespace pellarin
