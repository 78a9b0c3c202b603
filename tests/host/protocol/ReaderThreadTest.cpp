#include "host/protocol/ReaderThread.h"

#include "host/protocol/FrameEncoding.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace pellarin {
namespace {

struct Outcome {
    std::vector<std::string> payloads; // Message payloads; "<empty>", "<oversize>", "<corrupt>"
    std::vector<std::size_t> answeredAtRead; // answers written when each read call started
    bool endedMidFrame = false;
    bool earlyEvent = false;             // an event arrived before the previous one was answered
    std::vector<std::size_t> capacities; // what each read call asked for
};

// Fills buffer with up to capacity bytes of the input, as one read call would; 0 ends it.
using Source = std::function<std::size_t(char* buffer, std::size_t capacity)>;

// Plays the main thread's part: takes each event, answers it a little later, then notifies.
Outcome runReader(const Source& source) {
    FrameQueue queue;
    Outcome outcome;
    std::size_t answered = 0;
    const ReadChunk read = [&](char* buffer, std::size_t capacity) -> std::size_t {
        {
            const std::lock_guard lock(queue.mutex);
            outcome.answeredAtRead.push_back(answered);
            outcome.capacities.push_back(capacity);
        }
        return source(buffer, capacity);
    };
    std::thread reader([&] { readerThread(queue, read); });
    for (;;) {
        std::unique_lock lock(queue.mutex);
        queue.changed.wait(lock, [&] { return !queue.events.empty() || queue.endOfInput; });
        if (queue.events.empty()) {
            outcome.endedMidFrame = queue.endedMidFrame;
            break;
        }
        FrameEvent event = std::move(queue.events.front());
        queue.events.pop_front();
        lock.unlock();
        const char* names[] = {nullptr, "<empty>", "<oversize>", "<corrupt>"};
        outcome.payloads.push_back(event.kind == FrameEventKind::Message
                                       ? event.payload
                                       : names[static_cast<int>(event.kind)]);
        // Writing an answer takes time; the reader must not run ahead meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lock.lock();
        outcome.earlyEvent = outcome.earlyEvent || !queue.events.empty();
        ++answered;
        queue.changed.notify_all();
    }
    reader.join();
    return outcome;
}

Outcome runReader(const std::vector<std::string>& chunks) {
    std::size_t next = 0;
    return runReader([&](char* buffer, std::size_t capacity) -> std::size_t {
        if (next == chunks.size()) {
            return 0;
        }
        const std::string& chunk = chunks[next++];
        EXPECT_LE(chunk.size(), capacity);
        std::memcpy(buffer, chunk.data(), chunk.size());
        return chunk.size();
    });
}

std::vector<std::string> bytewise(const std::string& stream) {
    std::vector<std::string> chunks;
    for (const char c : stream) {
        chunks.emplace_back(1, c);
    }
    return chunks;
}

TEST(ReaderThread, HandsOverFramesOneAtATimeInOrder) {
    const std::string three = encodeFrame("{\"n\":1}") + encodeFrame("{\"n\":2}") +
                              std::string(4, '\0') + encodeFrame("{\"n\":3}");
    const Outcome outcome = runReader({three, encodeFrame("{\"n\":4}")});
    EXPECT_EQ(outcome.payloads, (std::vector<std::string>{"{\"n\":1}", "{\"n\":2}", "<empty>",
                                                          "{\"n\":3}", "{\"n\":4}"}));
    EXPECT_FALSE(outcome.earlyEvent);
    // The second read waits until all four events of the first chunk have been answered.
    EXPECT_EQ(outcome.answeredAtRead, (std::vector<std::size_t>{0, 4, 5}));
    EXPECT_FALSE(outcome.endedMidFrame);
}

TEST(ReaderThread, GathersAFrameReadOneByteAtATime) {
    const std::string frame = encodeFrame(std::string(70000, 'z'));
    const Outcome outcome = runReader(bytewise(frame + encodeFrame("{}")));
    EXPECT_EQ(outcome.payloads, (std::vector<std::string>{std::string(70000, 'z'), "{}"}));
    EXPECT_FALSE(outcome.endedMidFrame);
}

TEST(ReaderThread, ReportsWhereTheInputEnded) {
    const std::string oversize = encodeFrame(std::string(25165825, 'o')).substr(0, 100);
    const struct {
        const char* name;
        std::string stream;
        std::vector<std::string> payloads;
        bool midFrame;
    } cases[] = {
        {"no input", "", {}, false},
        {"after a frame", encodeFrame("{}"), {"{}"}, false},
        {"in a prefix", "\x02\x00", {}, true},
        {"after a prefix", std::string("\x02\x00\x00\x00", 4), {}, true},
        {"in a body", encodeFrame("{}").substr(0, 5), {}, true},
        {"in a skip", oversize, {"<oversize>"}, true},
        {"after a corrupt prefix", std::string("\x01\x00\x00\x05zz", 6), {"<corrupt>"}, false},
    };
    for (const auto& c : cases) {
        const Outcome outcome = runReader(bytewise(c.stream));
        EXPECT_EQ(outcome.payloads, c.payloads) << c.name;
        EXPECT_EQ(outcome.endedMidFrame, c.midFrame) << c.name;
    }
}

// A pipe hands over at most what it holds; once a frame's length is known, every read asks for
// exactly the rest of that frame, so a large frame takes as few reads as the pipe allows.
TEST(ReaderThread, AsksForTheRestOfTheFrameOnceItsLengthIsKnown) {
    const std::string large(200000, 'x');
    const std::string stream = encodeFrame(large) + encodeFrame("{}");
    std::size_t at = 0;
    const Outcome outcome = runReader([&](char* buffer, std::size_t capacity) {
        const std::size_t count = std::min({capacity, stream.size() - at, std::size_t{70000}});
        std::memcpy(buffer, stream.data() + at, count);
        at += count;
        return count;
    });
    EXPECT_EQ(outcome.payloads, (std::vector<std::string>{large, "{}"}));
    const std::size_t firstBody = readChunkBytes - 4;
    EXPECT_EQ(outcome.capacities,
              (std::vector<std::size_t>{readChunkBytes, large.size() - firstBody,
                                        large.size() - firstBody - 70000, readChunkBytes,
                                        readChunkBytes}));
}

} // namespace
} // namespace pellarin
