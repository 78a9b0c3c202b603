// Conversions between UTF-8 bytes, UTF-16 units and code points that need no system call.
// The strict, validating conversions for Windows paths are in lib/system/WideText.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pellarin {

// Decodes text already known to be valid UTF-8 (from the JSON reader); nothing is checked.
std::u32string decodeUtf8(std::string_view text);
// Appends one code point as UTF-8; nothing is checked.
inline void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
// Encodes code points as UTF-8; nothing is checked.
std::string encodeUtf8(std::u32string_view codePoints);
// Surrogate pairs become one code point; a lone surrogate stays a code point of its own value.
std::u32string codePointsFromUtf16(std::u16string_view units);
std::u16string utf16FromCodePoints(std::u32string_view codePoints);
// The number of UTF-16 units that valid UTF-8 text takes (a browser's string length).
std::uint64_t utf16Length(std::string_view text);

} // namespace pellarin
