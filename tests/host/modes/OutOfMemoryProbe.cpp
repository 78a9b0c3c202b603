// Runs the host's own entry (with --version), then asks for more memory than exists on a second
// thread, as any of the host's threads might; the entry's out-of-memory ending must still hold.
#include "host/modes/HostEntry.h"

#include <cstddef>
#include <thread>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    pellarin::runHost(argc, argv, "chrome-extension://probe/");
    std::thread([argc] {
        const std::vector<char> huge(std::size_t{1} << 62, static_cast<char>(argc));
    }).join();
    return 0;
}
