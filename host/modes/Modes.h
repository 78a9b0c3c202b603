// The host's long-running modes; each returns the process exit status.
#pragma once

namespace pellarin {

int runSelfTest();
int runSweep();
int runMessaging();

} // namespace pellarin
