// The host's fixed texts: versions, its file names, the caller it serves, and what it writes on
// standard error.
#pragma once

#include "host/protocol/ProtocolConstants.h"

#include <string_view>

namespace pellarin {

inline constexpr std::wstring_view hostFileName = L"pellarin-native-host.exe";
// The QA flavour's name is also what tells its clip cache apart.
inline constexpr std::wstring_view qaHostFileName = L"pellarin-native-host-qa.exe";
inline constexpr std::string_view originSchemePrefix = "chrome-extension://";
inline constexpr std::string_view logPrefix = "pellarin-native-host: ";
inline constexpr std::string_view usageText =
    "usage: pellarin-native-host chrome-extension://<id>/ | --version | --self-test | --sweep\n";

} // namespace pellarin
