// The decoder must cut the same events from a stream however the reads split it. Small limits let
// the fuzzer reach the Oversize and Corrupt paths with short inputs.
#include "host/protocol/FrameDecoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Run {
    std::vector<pellarin::FrameEvent> events;
    bool midFrame = false;
};

bool sameRun(const Run& a, const Run& b) {
    const auto sameEvent = [](const pellarin::FrameEvent& x, const pellarin::FrameEvent& y) {
        return x.kind == y.kind && x.payload == y.payload && x.length == y.length;
    };
    return a.midFrame == b.midFrame && std::equal(a.events.begin(), a.events.end(),
                                                  b.events.begin(), b.events.end(), sameEvent);
}

template <typename NextPiece> Run feedInPieces(std::string_view stream, NextPiece nextPiece) {
    pellarin::FrameDecoder decoder(64, 300);
    Run run;
    while (!stream.empty()) {
        const std::size_t piece = std::min(stream.size(), nextPiece());
        for (auto& event : decoder.feed(stream.substr(0, piece))) {
            run.events.push_back(std::move(event));
        }
        stream.remove_prefix(piece);
    }
    run.midFrame = decoder.isMidFrame();
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte seeds the random split; the rest is the stream.
    std::uint32_t state = data[0] * 2654435761u + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    const Run whole = feedInPieces(stream, [&] { return stream.size(); });
    const Run bytewise = feedInPieces(stream, [] { return std::size_t{1}; });
    const Run random = feedInPieces(stream, [&] {
        state = state * 1103515245u + 12345u;
        return std::size_t{1} + (state >> 16) % 97;
    });
    if (!sameRun(whole, bytewise) || !sameRun(whole, random)) {
        std::abort();
    }
    return 0;
}
