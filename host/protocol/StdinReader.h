// The reader thread's real input: the host's standard input as a raw Windows handle, so no
// runtime library translates or buffers the frames.
#pragma once

#include <cstddef>

namespace pellarin {

// One blocking ReadFile; 0 when the input has ended. A Windows parent's closed pipe fails the
// read (error 109), a Linux parent's under Wine returns success with 0 bytes: both end input.
std::size_t readStandardInput(char* buffer, std::size_t capacity);

} // namespace pellarin
