// A session on a real cache in a fresh folder, with a hand-set clock and standard error captured:
// what the session and messaging-loop tests start from.
#pragma once

#include "host/session/Session.h"
#include "lib/system/SystemRandom.h"
#include "tests/host/support/CapturedStandardError.h"
#include "tests/host/support/FakeSources.h"

#include <gtest/gtest.h>

namespace pellarin::testing {

class SessionFixture : public ::testing::Test {
protected:
    files::TempFolder folder;
    FakeClock clock;
    SystemRandom random;
    HostLimits limits;
    ClipCache cache = ClipCache::open(folder.path() + L"\\Cache", limits, clock, random);
    CapturedStandardError log;
    Session session{cache, clock, limits, PlatformDescription{"10.0.19045", "x86_64"}};
};

} // namespace pellarin::testing
