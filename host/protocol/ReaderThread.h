// The body of the reader thread: reads chunks, decodes frames, hands them over one by one. Once a
// frame's length is known, the rest of it is read straight into the frame's own buffer.
#pragma once

#include "host/protocol/FrameQueue.h"

#include <cstddef>
#include <functional>

namespace pellarin {

// Reads up to capacity bytes into buffer with one blocking call; 0 means the input has ended
// (or the read failed, which ends it too).
using ReadChunk = std::function<std::size_t(char* buffer, std::size_t capacity)>;

inline constexpr std::size_t readChunkBytes = 65536;

void readerThread(FrameQueue& queue, const ReadChunk& read);

} // namespace pellarin
