// Messaging mode: the host serves one Chrome connection over standard input and output.
#pragma once

#include "host/cache/ClipCache.h"
#include "host/protocol/FrameQueue.h"
#include "host/session/Session.h"

#include <chrono>

namespace pellarin {

inline constexpr std::chrono::seconds idleSweepInterval{60};

// The main loop: answers every frame the reader thread queues, in order, on output (a Windows
// handle); sweeps the cache once after the first answer (or at the end, should input end first)
// and whenever idleSweep passes without a frame. A sweep stops for a frame that is waiting and
// goes on after its answers. Returns the exit status once input ends (0), the stream is corrupt
// (1) or output fails (0), after releasing the session's preparations.
int serveMessages(Session& session, ClipCache& cache, FrameQueue& queue, void* output,
                  std::chrono::steady_clock::duration idleSweep);

} // namespace pellarin
