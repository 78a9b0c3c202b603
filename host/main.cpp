// pellarin-native-host: started by Chrome with the caller's origin, or by hand with a switch.
#include "host/modes/HostEntry.h"

int wmain(int argc, wchar_t** argv) {
    return pellarin::runHost(argc, argv);
}
