// Where a PREPARE's time goes: the host's own functions, stage by stage, on one frame from standard
// input (the same reader thread, reader, decoders, checks, cache and answer as the host), with each
// stage's time printed after the answer frame. Session bookkeeping is left out: it costs nothing
// next to these.
#include "host/HostLimits.h"
#include "host/HostOutput.h"
#include "host/cache/ClipCache.h"
#include "host/protocol/Answer.h"
#include "host/protocol/FrameEncoding.h"
#include "host/protocol/ReaderThread.h"
#include "host/protocol/Request.h"
#include "host/protocol/RequestDecoder.h"
#include "host/protocol/StdinReader.h"
#include "host/session/StandardMidiFile.h"
#include "lib/json/JsonReader.h"
#include "lib/system/Sha256.h"
#include "lib/system/SystemClock.h"
#include "lib/system/SystemRandom.h"
#include "lib/system/WindowsCompat.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <variant>

namespace {

using Steady = std::chrono::steady_clock;

double millisecondsSince(Steady::time_point& mark) {
    const Steady::time_point now = Steady::now();
    const double ms = std::chrono::duration<double, std::milli>(now - mark).count();
    mark = now;
    return ms;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "prepare_stages: %s\n", what);
    std::exit(1);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace pellarin;
    if (argc != 2) {
        return 64;
    }
    const SystemClock clock;
    SystemRandom random;
    const HostLimits limits;
    ClipCache cache = ClipCache::open(argv[1], limits, clock, random);

    FrameQueue queue;
    std::optional<Steady::time_point> firstByte;
    int reads = 0; // until the frame is whole, the first one included
    const ReadChunk read = [&](char* buffer, std::size_t capacity) {
        const std::size_t count = readStandardInput(buffer, capacity);
        ++reads;
        if (!firstByte) {
            firstByte = Steady::now();
        }
        return count;
    };
    std::thread reader([&] { readerThread(queue, read); });
    reader.detach();
    FrameEvent event;
    {
        std::unique_lock lock(queue.mutex);
        queue.changed.wait(lock, [&] { return !queue.events.empty() || queue.endOfInput; });
        if (queue.events.empty()) {
            fail("no frame");
        }
        event = std::move(queue.events.front());
        queue.events.pop_front();
    }
    const int frameReads = reads;
    Steady::time_point mark = Steady::now();
    const double receive = std::chrono::duration<double, std::milli>(mark - *firstByte).count();

    std::optional<JsonValue> document = parseOwnedJson(std::move(event.payload));
    if (!document) {
        fail("parseOwnedJson refused the frame");
    }
    const double parse = millisecondsSince(mark);
    Request request = decodeRequest(*document);
    document.reset();
    auto& prepare = std::get<PrepareRequest>(request.payload);
    std::string clip = std::move(prepare.clip);
    if (clip.size() != static_cast<std::size_t>(prepare.byteLength)) {
        fail("the Base64 text did not decode to byteLength bytes");
    }
    const double check = millisecondsSince(mark);
    if (sha256Hex(asBytes(clip)) != prepare.sha256) {
        fail("hash differs");
    }
    const double hash = millisecondsSince(mark);
    if (!isStandardMidiFile(asBytes(clip), limits.maxClipBytes)) {
        fail("not a standard MIDI file");
    }
    const double midi = millisecondsSince(mark);
    const StoredClip stored = cache.publishClip(
        asBytes(clip), prepare.suggestedName, prepare.sha256, clock.unixSeconds() + 60.0,
        ClipGeneration{prepare.clipId, prepare.generation}, {});
    std::string().swap(clip);
    const double publish = millisecondsSince(mark);
    const JsonValue body = JsonValue::object(
        {{"preparedId", stored.preparedId}, {"clipId", prepare.clipId}, {"path", stored.path}});
    const std::string answer = serializeAnswer(
        buildEnvelope(body, "PREPARED", request.session(), request.requestId), 65536);
    writeAll(GetStdHandle(STD_OUTPUT_HANDLE), encodeFrame(answer));
    const double respond = millisecondsSince(mark);

    char lines[512];
    const int n = std::snprintf(lines, sizeof lines,
                                "receive %.3f\nparse %.3f\ncheck %.3f\nhash %.3f\n"
                                "midi %.3f\npublish %.3f\nanswer %.3f\nreads %d\n",
                                receive, parse, check, hash, midi, publish, respond, frameReads);
    writeAll(GetStdHandle(STD_OUTPUT_HANDLE), std::string_view(lines, static_cast<std::size_t>(n)));
    cache.releaseClip(stored.preparedId);
    return 0;
}
