// The checks a PREPARE's clip passes before it is published: strict Base64, the declared length,
// the declared SHA-256 and the Standard MIDI File structure, in that order.
#pragma once

#include "host/protocol/Request.h"
#include "lib/Bytes.h"

#include <cstdint>

namespace pellarin {

// The clip bytes; throws ProtocolFailure with the first check that fails.
Bytes verifyClip(const PrepareRequest& request, std::uint64_t maxClipBytes);

} // namespace pellarin
