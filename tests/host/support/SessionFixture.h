// A session with a hand-set clock: under Wine on a real cache in a fresh folder with standard
// error captured, natively on the in-memory store with a recording log. What the session and
// messaging-loop tests start from.
#pragma once

#include "host/session/Session.h"
#include "lib/system/Sha256.h"
#include "tests/host/support/FakeSources.h"
#include "tests/host/support/ProtocolText.h"

#ifdef _WIN32
#include "host/HostOutput.h"
#include "host/cache/ClipCache.h"
#include "lib/system/SystemRandom.h"
#include "tests/host/support/CapturedStandardError.h"
#else
#include "tests/host/support/MemoryClipStore.h"
#endif

#include <gtest/gtest.h>

namespace pellarin::testing {

class SessionFixture : public ::testing::Test {
protected:
    FakeClock clock;
    HostLimits limits;
#ifdef _WIN32
    files::TempFolder folder;
    SystemRandom random;
    ClipCache cache = ClipCache::open(folder.path() + L"\\Cache", limits, clock, random);
    CapturedStandardError log;
    StandardErrorLog sink;
#else
    MemoryClipStore cache;
    RecordingLog log;
    LogSink& sink = log;
#endif
    Session session{cache, clock, sink, limits, PlatformDescription{"10.0.19045", "x86_64"}};

    std::string ask(const std::string& text) {
        return session.handleMessage(text);
    }

    std::string prepareClip(const std::string& requestId, const Clip& clip) {
        return ask(prepare(requestId, clip, sha256Hex(clip.bytes)));
    }

    void bind() {
        ASSERT_EQ(outcome(ask(hello("hello-1"))), "HELLO_OK");
    }
};

} // namespace pellarin::testing
