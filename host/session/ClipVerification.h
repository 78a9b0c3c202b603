// The checks a PREPARE's clip passes before it is published: strict Base64, the declared length,
// the declared SHA-256 and the Standard MIDI File structure, in that order.
#pragma once

#include "host/protocol/Request.h"
#include "lib/Bytes.h"

#include <cstdint>
#include <string>

namespace pellarin {

// The clip bytes, decoded over the request's Base64 text, whose storage they take; throws
// ProtocolFailure with the first check that fails.
std::string verifyClip(PrepareRequest& request, std::uint64_t maxClipBytes);

} // namespace pellarin
