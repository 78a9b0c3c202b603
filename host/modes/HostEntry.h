// The process entry of pellarin-native-host: picks a mode from the first argument and runs it.
#pragma once

namespace pellarin {

int runHost(int argc, wchar_t** argv);

} // namespace pellarin
