#include "lib/system/PlatformDescription.h"
#include "lib/system/SystemClock.h"
#include "lib/system/SystemRandom.h"
#include "lib/text/Hex.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace pellarin {
namespace {

TEST(FileTime, ConvertsToUnixSeconds) {
    EXPECT_EQ(fileTimeToUnixSeconds(116444736000000000u), 0.0);
    EXPECT_EQ(fileTimeToUnixSeconds(116444736000000000u + 15000000u), 1.5);
    EXPECT_EQ(fileTimeToUnixSeconds(0), -11644473600.0);
}

TEST(SystemRandom, GivesTheCountAskedFor) {
    SystemRandom random;
    EXPECT_TRUE(random.bytes(0).empty());
    EXPECT_EQ(random.bytes(16).size(), 16u);
    std::set<std::string> draws;
    for (int i = 0; i < 8; ++i) {
        draws.insert(toHex(random.bytes(16)));
    }
    EXPECT_EQ(draws.size(), 8u);
}

TEST(SystemClock, WallTimeMatchesTheStandardClockWithFractions) {
    const SystemClock clock;
    const double expected =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(clock.unixSeconds(), expected, 2.0);

    bool sawFraction = false;
    for (int i = 0; i < 20 && !sawFraction; ++i) {
        const double now = clock.unixSeconds();
        sawFraction = now != std::floor(now);
    }
    EXPECT_TRUE(sawFraction);
}

TEST(SystemClock, MonotonicTimeMeasuresIntervals) {
    const SystemClock clock;
    const double start = clock.monotonicSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double elapsed = clock.monotonicSeconds() - start;
    EXPECT_GE(elapsed, 0.04);
    EXPECT_LT(elapsed, 5.0);
}

// The test prefix is set to report Windows 10 build 19045 on an x64 machine.
TEST(PlatformDescription, DescribesTheTestPrefix) {
    const PlatformDescription platform = describePlatform();
    EXPECT_EQ(platform.version, "10.0.19045");
    EXPECT_EQ(platform.arch, "x86_64");
}

} // namespace
} // namespace pellarin
