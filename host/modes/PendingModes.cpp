// Modes that are not built yet fail loudly rather than pretend to work.
#include "host/HostOutput.h"
#include "host/modes/Modes.h"

namespace pellarin {

int runSelfTest() {
    logLine("internal-error");
    return 1;
}

int runSweep() {
    logLine("internal-error");
    return 1;
}

int runMessaging() {
    logLine("internal-error");
    return 1;
}

} // namespace pellarin
