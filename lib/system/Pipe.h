// An anonymous pipe as two owners, for handing one end to another process.
#pragma once

#include "lib/system/UniqueResource.h"

#include <cstdint>
#include <optional>

namespace pellarin {

struct Pipe {
    files::UniqueHandle readEnd;
    files::UniqueHandle writeEnd;
};

// Both ends inheritable when asked (clear the flag on the end the parent keeps); none when the
// system refuses, with the last error set. 0 bytes takes the system's buffer size.
std::optional<Pipe> createPipe(bool inheritable, std::uint32_t bufferBytes = 0);

} // namespace pellarin
