// The host's fixed texts: versions, the caller it serves, and what it writes on standard error.
#pragma once

#include <string_view>

namespace pellarin {

inline constexpr std::string_view helperVersion = "0.1.0";
inline constexpr std::string_view protocolVersion = "1.1";
inline constexpr std::string_view originSchemePrefix = "chrome-extension://";
inline constexpr std::string_view logPrefix = "pellarin-native-host: ";
inline constexpr std::string_view usageText =
    "usage: pellarin-native-host chrome-extension://<id>/ | --version | --self-test | --sweep\n";

} // namespace pellarin
