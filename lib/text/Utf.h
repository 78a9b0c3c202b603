// Conversions between UTF-8 bytes, UTF-16 units and code points that need no system call.
// The strict, validating conversions for Windows paths are in lib/system/WideText.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pellarin {

// Decodes text already known to be valid UTF-8 (from the JSON reader); nothing is checked.
std::u32string decodeUtf8(std::string_view text);
// Encodes code points as UTF-8; nothing is checked.
std::string encodeUtf8(std::u32string_view codePoints);
// Surrogate pairs become one code point; a lone surrogate stays a code point of its own value.
std::u32string codePointsFromUtf16(std::u16string_view units);
std::u16string utf16FromCodePoints(std::u32string_view codePoints);
// The number of UTF-16 units that valid UTF-8 text takes (a browser's string length).
std::uint64_t utf16Length(std::string_view text);

} // namespace pellarin
