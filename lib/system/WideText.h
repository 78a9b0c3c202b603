// Strict conversions between UTF-8 and Windows UTF-16: invalid input gives empty text, never
// replacement characters.
#pragma once

#include <string>
#include <string_view>

namespace pellarin {

std::string toUtf8(std::wstring_view text);
std::wstring toUtf16(std::string_view text);

} // namespace pellarin
