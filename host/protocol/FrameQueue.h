// The one object the reader thread and the main thread share. The reader hands over one frame at
// a time and waits until the main thread has answered it, so answers leave in request order.
#pragma once

#include "host/protocol/FrameEvent.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace pellarin {

struct FrameQueue {
    std::mutex mutex;
    std::condition_variable changed; // notify_all in both directions
    std::deque<FrameEvent> events;
    bool endOfInput = false;
    bool endedMidFrame = false;
};

} // namespace pellarin
