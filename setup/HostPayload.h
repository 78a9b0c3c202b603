// The host executable that the setup program carries as its resource RCDATA 101.
#pragma once

#include "lib/Bytes.h"

namespace setup {

inline constexpr int hostPayloadResource = 101;

// A copy of the embedded host, checked against the digest compiled into this build. Throws
// Failure (update failure) when it is missing, empty, too large or not the expected file.
pellarin::Bytes hostPayload();

} // namespace setup
