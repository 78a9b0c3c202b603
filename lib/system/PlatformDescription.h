// Which Windows the programs run on: the version number and the machine's native architecture
// (an x64 build emulated on Arm reports "arm64").
#pragma once

#include <string>

namespace pellarin {

struct PlatformDescription {
    std::string version; // major.minor.build, for example 10.0.22631
    std::string arch;    // "x86_64" or "arm64"
};

// Never fails: a missing system function leaves its default (0.0.0, "x86_64").
PlatformDescription describePlatform();

} // namespace pellarin
