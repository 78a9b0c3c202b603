// The identifier alphabet of request ids, session ids, clip ids and tokens: ASCII letters, digits,
// hyphen and underscore. The ERROR answers judge a refused request's id by the same rule.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace pellarin {

inline constexpr std::size_t maxRequestIdBytes = 64;

inline bool isIdentifierByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

inline bool isIdentifier(std::string_view text, std::size_t minimum, std::size_t maximum) {
    return text.size() >= minimum && text.size() <= maximum &&
           std::all_of(text.begin(), text.end(), isIdentifierByte);
}

inline bool isRequestId(std::string_view text) {
    return isIdentifier(text, 1, maxRequestIdBytes);
}

} // namespace pellarin
