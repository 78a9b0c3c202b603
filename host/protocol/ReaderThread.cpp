#include "host/protocol/ReaderThread.h"

#include "host/protocol/FrameDecoder.h"

#include <vector>

namespace pellarin {

void readerThread(FrameQueue& queue, const ReadChunk& read) {
    FrameDecoder decoder;
    std::vector<char> chunk(readChunkBytes);
    for (;;) {
        std::vector<FrameEvent> events;
        // The rest of a frame is asked for whole and read straight into the frame's buffer.
        if (const std::span<char> body = decoder.bodySpace(); !body.empty()) {
            const std::size_t count = read(body.data(), body.size());
            if (count == 0) {
                break;
            }
            events = decoder.bodyFilled(count);
        } else {
            const std::size_t count = read(chunk.data(), chunk.size());
            if (count == 0) {
                break;
            }
            events = decoder.feed({chunk.data(), count});
        }
        for (FrameEvent& event : events) {
            std::unique_lock lock(queue.mutex);
            queue.events.push_back(std::move(event));
            queue.changed.notify_all();
            // Waiting for the answer keeps replies in request order and bounds what is buffered.
            queue.changed.wait(lock, [&] { return queue.events.empty(); });
        }
    }
    const std::lock_guard lock(queue.mutex);
    queue.endOfInput = true;
    queue.endedMidFrame = decoder.isMidFrame();
    queue.changed.notify_all();
}

} // namespace pellarin
