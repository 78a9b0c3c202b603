// The system's precise wall clock and performance counter, and the FILETIME conversion that
// file times share with it.
#pragma once

#include "lib/system/Clock.h"

#include <cstdint>

namespace pellarin {

// A FILETIME (100 ns ticks since 1601) as seconds since 1970; earlier times are negative.
constexpr double fileTimeToUnixSeconds(std::uint64_t fileTime) {
    constexpr std::int64_t unixEpochAsFileTime = 116444736000000000;
    return static_cast<double>(static_cast<std::int64_t>(fileTime) - unixEpochAsFileTime) /
           10000000.0;
}

class SystemClock final : public Clock {
public:
    double unixSeconds() const override;
    double monotonicSeconds() const override;
};

} // namespace pellarin
