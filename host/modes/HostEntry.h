// The process entry of pellarin-native-host: picks a mode from the first argument and runs it.
#pragma once

#include <string_view>

namespace pellarin {

// The allowed origin comes from the executable's build setting.
int runHost(int argc, wchar_t** argv, std::string_view allowedOrigin);

} // namespace pellarin
