#include "host/modes/MessagingMode.h"
#include "host/protocol/FrameEncoding.h"
#include "host/protocol/ReaderThread.h"
#include "lib/system/Sha256.h"
#include "lib/system/SystemRandom.h"
#include "lib/system/WindowsCompat.h"
#include "tests/host/support/CapturedStandardError.h"
#include "tests/host/support/FakeSources.h"
#include "tests/host/support/ProtocolText.h"
#include "tests/host/support/SessionFixture.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace pellarin {
namespace {

using namespace pellarin::testing;
using namespace std::chrono_literals;

// Standard input as a script: each step is some bytes, delivered after a pause.
struct ScriptedInput {
    struct Step {
        std::chrono::milliseconds pause;
        std::string bytes;
    };
    std::vector<Step> steps;
    std::size_t next = 0;

    std::size_t read(char* buffer, std::size_t capacity) {
        if (next == steps.size()) {
            return 0;
        }
        std::this_thread::sleep_for(steps[next].pause);
        const std::string& bytes = steps[next++].bytes;
        EXPECT_LE(bytes.size(), capacity);
        std::memcpy(buffer, bytes.data(), bytes.size());
        return bytes.size();
    }
};

class MessagingLoop : public SessionFixture {
protected:
    // Runs the loop over the scripted input; returns the exit status and what it wrote.
    std::pair<int, std::string> serve(ScriptedInput input, std::chrono::milliseconds idle) {
        const std::wstring outputPath = folder.path() + L"\\stdout.bin";
        const HANDLE output = CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                          nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        FrameQueue queue;
        std::thread reader(
            readerThread, std::ref(queue),
            [&input](char* buffer, std::size_t capacity) { return input.read(buffer, capacity); });
        const int status = serveMessages(session, cache, queue, output, idle);
        // The host never joins its reader; a test does, so it wakes a reader still waiting for
        // the answer to a Corrupt frame.
        queue.changed.notify_all();
        reader.join();
        CloseHandle(output);
        const HANDLE in = CreateFileW(outputPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        std::string written(1 << 20, '\0');
        DWORD read = 0;
        ReadFile(in, written.data(), static_cast<DWORD>(written.size()), &read, nullptr);
        CloseHandle(in);
        written.resize(read);
        return {status, written};
    }
};

TEST_F(MessagingLoop, AnswersFramesOfOneReadInOrder) {
    ScriptedInput input{
        {{0ms, encodeFrame(hello("hello-1")) + encodeFrame(simple("STATUS", "s-1")) +
                   encodeFrame(simple("STATUS", "s-2"))}}};
    const auto [status, written] = serve(std::move(input), 60s);
    EXPECT_EQ(status, 0);
    std::vector<std::string> ids;
    for (std::size_t at = 0; at + 4 <= written.size();) {
        std::uint32_t length = 0;
        std::memcpy(&length, written.data() + at, 4);
        ids.push_back(text(parsed(written.substr(at + 4, length)), "requestId"));
        at += 4 + length;
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"hello-1", "s-1", "s-2"}));
}

TEST_F(MessagingLoop, SweepsTheCacheWhileIdleAndReleasesAtTheEnd) {
    // An entry whose retention is over, released by its owner: the first idle sweep removes it.
    CacheEntry expired = cache.publish(minimalMidi(), "old", sha256Hex(minimalMidi()),
                                       EntryState::Published, clock.unix - 1.0);
    ClipCache::releaseOwner(expired);
    const Clip clip;
    ScriptedInput input{{{0ms, encodeFrame(hello("hello-1")) +
                                   encodeFrame(prepare("p-1", clip, sha256Hex(clip.bytes)))},
                         {500ms, encodeFrame(simple("STATUS", "s-1"))}}};
    const auto [status, written] = serve(std::move(input), 50ms);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cache.usage().entries, 1u) << "the expired entry went in an idle sweep";
    EXPECT_TRUE(session.preparations().empty()) << "end of input releases every preparation";
    EXPECT_EQ(cache.sweepIfFree().kept, 1) << "and the released entry is no longer owned";
}

// The start-up sweep follows the first answer but comes before the next frame, and runs also when
// input ends without any frame.
TEST_F(MessagingLoop, SweepsOnceAtStartAfterTheFirstAnswer) {
    const auto expiredEntry = [&] {
        CacheEntry expired = cache.publish(minimalMidi(), "old", sha256Hex(minimalMidi()),
                                           EntryState::Published, clock.unix - 1.0);
        ClipCache::releaseOwner(expired);
    };
    expiredEntry();
    ScriptedInput input{
        {{0ms, encodeFrame(hello("hello-1")) + encodeFrame(simple("STATUS", "s-1"))}}};
    const auto [status, written] = serve(std::move(input), 60s);
    EXPECT_EQ(status, 0);
    std::uint32_t first = 0;
    std::memcpy(&first, written.data(), 4);
    const JsonValue answer = parsed(written.substr(4 + first + 4));
    EXPECT_EQ(serializeJson(*answer.find("cache")), R"({"bytes":0,"entries":0})");

    expiredEntry();
    EXPECT_EQ(serve(ScriptedInput{}, 60s).first, 0);
    EXPECT_EQ(cache.usage().entries, 0u);
}

TEST_F(MessagingLoop, EndOfInputInsideAFrameIsLogged) {
    ScriptedInput input{{{0ms, encodeFrame(hello("hello-1")) + std::string("\x10\x00", 2)}}};
    const auto [status, written] = serve(std::move(input), 60s);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(log.text(), "pellarin-native-host: hello\npellarin-native-host: eof-mid-frame\n");
}

TEST_F(MessagingLoop, ACorruptLengthEndsTheLoopWithoutAnAnswer) {
    ScriptedInput input{{{0ms, std::string("\x01\x00\x00\x04", 4) + encodeFrame(hello("h-1"))}}};
    const auto [status, written] = serve(std::move(input), 60s);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(written, "");
    EXPECT_EQ(log.text(), "pellarin-native-host: corrupt-frame-length\n");
}

} // namespace
} // namespace pellarin
