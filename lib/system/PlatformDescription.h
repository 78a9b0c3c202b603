// Which Windows the programs run on: the version number and the machine's native architecture
// (an x64 build emulated on Arm reports "arm64").
#pragma once

#include <string>
#include <string_view>

namespace pellarin {

// The names the protocol uses for the two architectures.
inline constexpr std::string_view x64Arch = "x86_64";
inline constexpr std::string_view arm64Arch = "arm64";

struct PlatformDescription {
    std::string version; // major.minor.build, for example 10.0.22631
    std::string arch;    // x64Arch or arm64Arch
};

// Never fails: a missing system function leaves its default (0.0.0, x64Arch).
PlatformDescription describePlatform();

} // namespace pellarin
