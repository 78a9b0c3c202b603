// One event cut from the input stream by the frame decoder.
#pragma once

#include <cstdint>
#include <string>

namespace pellarin {

enum class FrameEventKind : std::uint32_t {
    Message = 0,  // a complete frame; payload holds its bytes
    Empty = 1,    // a zero-length frame
    Oversize = 2, // above maxFrameBytes, at most maxSkippableFrameBytes: skipped
    Corrupt = 3,  // above maxSkippableFrameBytes: the stream is given up
};

struct FrameEvent {
    FrameEventKind kind = FrameEventKind::Message;
    std::string payload;      // empty unless kind is Message
    std::uint64_t length = 0; // the payload length, or the announced length
};

} // namespace pellarin
